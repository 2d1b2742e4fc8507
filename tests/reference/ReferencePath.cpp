// Built only into the test plug-in ZelRyndelReference: every instance it makes runs the earlier
// frame path, so tests can compare it with the product through plugMain in one process.
#include "framework/FXBase.h"

namespace {

const bool kReferencePath = [] {
    FXBase::SetDefaultFramePath(FXBase::FramePath::Reference());
    return true;
}();

}  // namespace

// The ring effect's fragment source as handed to FinishEffect: the image-effect helper block, the
// colour ramp RYNR with RYNR_at, and the effect's own void main(). It reads the parameters
// Center_X, Center_Y, Radius, Thickness, Swirl, Speed, Outline (its own), Volume_3D and Mix (via
// finish), and the library's maskField; it never reads the body accessors, so the framework's
// generic displacement applies to it.
#pragma once

#include <string>

namespace effects {

std::string RyndelFragmentSource();

}  // namespace effects

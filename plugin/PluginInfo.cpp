// Identity of the plug-in and its factory, registered at library load.
#include "effects/OMRA_Ryndel.h"
#include "ffgl/FFGLPluginSDK.h"

namespace {

// Builds one fully constructed instance for the prototype and for every instantiate-GL call.
FFResult CreateInstance(CFFGLPlugin** instance) {
    if (!instance) return FF_FAIL;
    *instance = new OMRA_Ryndel();
    return FF_SUCCESS;
}

const CFFGLPluginInfo g_pluginInfo(CreateInstance, "K7QZ", "Zel Ryndel", 2, 1, 1, 0, FF_EFFECT, "", "");

}  // namespace

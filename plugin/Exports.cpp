// The plug-in's only exported symbols. Everything else in the module is hidden.
#include "ffgl/FFGLMain.h"

FF_EXPORT FFMixed FF_CALL plugMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID) {
    return ffgl::Dispatch(functionCode, inputValue, instanceID);
}

FF_EXPORT void FF_CALL SetLogCallback(FFLogCallbackFn callback) { ffgl::SetLogCallback(callback); }

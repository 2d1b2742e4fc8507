#include "tests/support/PluginLibrary.h"

#include <dlfcn.h>

namespace zeltest {

PluginLibrary::~PluginLibrary() { Close(); }

bool PluginLibrary::Open(const std::string& path) {
    Close();
    // RTLD_LOCAL as hosts do: the plug-in's symbols must not leak into the process namespace.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* e = dlerror();
        error_ = std::string("dlopen ") + path + ": " + (e ? e : "unknown error");
        return false;
    }
    plugMain_ = reinterpret_cast<FFPlugMainFn>(dlsym(handle_, "plugMain"));
    setLogCallback_ = reinterpret_cast<FFSetLogCallbackFn>(dlsym(handle_, "SetLogCallback"));
    if (!plugMain_) {
        error_ = path + " exports no plugMain";
        Close();
        return false;
    }
    return true;
}

void PluginLibrary::Close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    plugMain_ = nullptr;
    setLogCallback_ = nullptr;
}

FFMixed PluginLibrary::Call(FFUInt32 code, FFMixed input, FFInstanceID instance) const {
    return plugMain_(code, input, instance);
}
FFMixed PluginLibrary::Call(FFUInt32 code, FFUInt32 input, FFInstanceID instance) const {
    return Call(code, FFMixedFromUInt(input), instance);
}
FFMixed PluginLibrary::Call(FFUInt32 code, const void* input, FFInstanceID instance) const {
    return Call(code, FFMixedFromPointer(input), instance);
}

const FFPluginInfo* PluginLibrary::Info() const {
    return static_cast<const FFPluginInfo*>(Call(FF_GET_INFO, 0u).PointerValue);
}
const FFPluginExtendedInfo* PluginLibrary::ExtendedInfo() const {
    return static_cast<const FFPluginExtendedInfo*>(Call(FF_GET_EXTENDED_INFO, 0u).PointerValue);
}
FFUInt32 PluginLibrary::NumParameters() const { return Call(FF_GET_NUM_PARAMETERS, 0u).UIntValue; }

std::string PluginLibrary::ParameterName(FFUInt32 index) const {
    const auto* name = static_cast<const char*>(Call(FF_GET_PARAMETER_NAME, index).PointerValue);
    return name ? name : "";
}

FFInstanceID PluginLibrary::Instantiate(const FFGLViewport& viewport) const {
    const FFMixed r = Call(FF_INSTANTIATE_GL, &viewport);
    return IsFail(r) || !r.PointerValue ? nullptr : r.PointerValue;
}

FFUInt32 PluginLibrary::Deinstantiate(FFInstanceID instance) const {
    return Call(FF_DEINSTANTIATE_GL, 0u, instance).UIntValue;
}

FFUInt32 PluginLibrary::Process(FFInstanceID instance, FFUInt32 hostFbo, const FFGLTexture* input) const {
    FFGLTexture* inputs[1] = {const_cast<FFGLTexture*>(input)};
    FFGLProcessGL frame{};
    frame.numInputTextures = input ? 1u : 0u;
    frame.inputTextures = input ? inputs : nullptr;
    frame.HostFBO = hostFbo;
    return Call(FF_PROCESS_OPENGL, &frame, instance).UIntValue;
}

FFUInt32 PluginLibrary::SetFloat(FFInstanceID instance, FFUInt32 index, float value) const {
    FFSetParameter set{};
    set.ParameterNumber = index;
    set.NewParameterValue = FFMixedFromFloat(value);
    return Call(FF_SET_PARAMETER, &set, instance).UIntValue;
}

bool PluginLibrary::GetFloat(FFInstanceID instance, FFUInt32 index, float& value) const {
    const FFMixed r = Call(FF_GET_PARAMETER, index, instance);
    if (IsFail(r)) return false;
    value = FFMixedToFloat(r);
    return true;
}

FFUInt32 PluginLibrary::SetTime(FFInstanceID instance, double seconds) const {
    return Call(FF_SET_TIME, &seconds, instance).UIntValue;
}

FFUInt32 PluginLibrary::SetBeat(FFInstanceID instance, float bpm, float barPhase) const {
    FFBeatInfo beat{bpm, barPhase};
    return Call(FF_SET_BEATINFO, &beat, instance).UIntValue;
}

FFUInt32 PluginLibrary::Resize(FFInstanceID instance, const FFGLViewport& viewport) const {
    return Call(FF_RESIZE, &viewport, instance).UIntValue;
}

int PluginLibrary::FindParameter(const std::string& name) const {
    const FFUInt32 n = NumParameters();
    if (n == FF_FAIL) return -1;
    for (FFUInt32 i = 0; i < n; ++i) {
        if (ParameterName(i) == name) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace zeltest

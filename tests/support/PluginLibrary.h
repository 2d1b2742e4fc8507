// A plug-in file loaded the way a host loads it (dlopen, resolve plugMain), with typed calls for
// the FFGL codes the tests use. Small on purpose: each helper is one plugMain call.
#pragma once

#include <string>

#include "ffgl/FFGL.h"

namespace zeltest {

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool Open(const std::string& path);  // false with Error() on failure
    void Close();
    const std::string& Error() const { return error_; }
    bool IsOpen() const { return plugMain_ != nullptr; }
    FFSetLogCallbackFn SetLogCallbackFunction() const { return setLogCallback_; }

    // Raw call.
    FFMixed Call(FFUInt32 code, FFMixed input, FFInstanceID instance = nullptr) const;
    FFMixed Call(FFUInt32 code, FFUInt32 input, FFInstanceID instance = nullptr) const;
    FFMixed Call(FFUInt32 code, const void* input, FFInstanceID instance = nullptr) const;

    // Typed calls.
    const FFPluginInfo* Info() const;
    const FFPluginExtendedInfo* ExtendedInfo() const;
    FFUInt32 NumParameters() const;
    std::string ParameterName(FFUInt32 index) const;               // empty when the call fails
    FFInstanceID Instantiate(const FFGLViewport& viewport) const;  // nullptr on failure
    FFUInt32 Deinstantiate(FFInstanceID instance) const;
    FFUInt32 Process(FFInstanceID instance, FFUInt32 hostFbo, const FFGLTexture* input) const;
    FFUInt32 SetFloat(FFInstanceID instance, FFUInt32 index, float value) const;
    bool GetFloat(FFInstanceID instance, FFUInt32 index, float& value) const;
    FFUInt32 SetTime(FFInstanceID instance, double seconds) const;
    FFUInt32 SetBeat(FFInstanceID instance, float bpm, float barPhase) const;
    FFUInt32 Resize(FFInstanceID instance, const FFGLViewport& viewport) const;
    // Index of the first parameter with this exact name, or -1.
    int FindParameter(const std::string& name) const;

private:
    void* handle_ = nullptr;
    FFPlugMainFn plugMain_ = nullptr;
    FFSetLogCallbackFn setLogCallback_ = nullptr;
    std::string error_;
};

// True when a result is a failure as hosts read it: low 32 bits FF_FAIL, or a null pointer for the
// calls that answer a pointer.
inline bool IsFail(FFMixed r) { return r.UIntValue == FF_FAIL; }
// The full 8 bytes of a 32-bit failure, for checks that the upper half is zeroed.
inline bool IsCleanFail(FFMixed r) {
    return r.PointerValue == reinterpret_cast<void*>(static_cast<std::uintptr_t>(FF_FAIL));
}

}  // namespace zeltest

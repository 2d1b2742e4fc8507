#include "ffgl/FFGLMain.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "ffgl/FFGLPluginSDK.h"

namespace ffgl {
namespace {

struct DispatchState {
    std::unique_ptr<CFFGLPlugin> prototype;
    std::vector<CFFGLPlugin*> instances;  // live instances created by instantiate GL
    FFLogCallbackFn logCallback = nullptr;
};

DispatchState& State() {
    static DispatchState state;
    return state;
}

// --- Results: all 8 bytes defined, hosts compare the low 32 bits or test for null.
FFMixed UInt(FFUInt32 v) { return FFMixedFromUInt(v); }
FFMixed Fail() { return FFMixedFromUInt(FF_FAIL); }
FFMixed Success() { return FFMixedFromUInt(FF_SUCCESS); }
FFMixed Float(float f) { return FFMixedFromFloat(f); }
// Calls whose answer is a pointer report failure as null, which hosts test for.
FFMixed Pointer(const void* p) { return FFMixedFromPointer(p); }

CFFGLPlugin* CreateThroughFactory() {
    const CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
    if (!info || !info->GetFactory()) return nullptr;
    CFFGLPlugin* instance = nullptr;
    if (info->GetFactory()(&instance) != FF_SUCCESS) return nullptr;
    return instance;
}

bool EnsurePrototype() {
    DispatchState& s = State();
    if (!s.prototype) s.prototype.reset(CreateThroughFactory());
    return s.prototype != nullptr;
}

// The instance a host names, or nullptr when it is not one we handed out and still own.
CFFGLPlugin* FindInstance(FFInstanceID id) {
    if (!id) return nullptr;
    const auto& v = State().instances;
    const auto it = std::find(v.begin(), v.end(), static_cast<CFFGLPlugin*>(id));
    return it == v.end() ? nullptr : *it;
}

// Parameter descriptions: from the named instance when the host gives one (it must be live),
// otherwise from the prototype, created on first need.
const CFFGLPluginManager* QueryTarget(FFInstanceID id) {
    if (id) return FindInstance(id);
    return EnsurePrototype() ? State().prototype.get() : nullptr;
}

bool IsTextKind(FFUInt32 type) { return type == FF_TYPE_TEXT || type == FF_TYPE_FILE; }

FFMixed CopyStringRequest(const FFStringRequest* request, const char* text) {
    if (!request || !request->buffer || request->maxToWrite == 0 || !text) return Fail();
    // The host zero-fills its buffer; we write at most maxToWrite characters and no terminator.
    const std::size_t n = std::min<std::size_t>(std::strlen(text), request->maxToWrite);
    std::memcpy(request->buffer, text, n);
    return Success();
}

FFMixed Capability(FFUInt32 capability) {
    switch (capability) {
        case FF_CAP_SET_TIME:
            return UInt(FF_SUPPORTED);
        case FF_CAP_MINIMUM_INPUT_FRAMES:
        case FF_CAP_MAXIMUM_INPUT_FRAMES: {
            const CFFGLPluginManager* m = QueryTarget(nullptr);
            if (!m) return Fail();
            return UInt(capability == FF_CAP_MINIMUM_INPUT_FRAMES ? m->GetMinInputs() : m->GetMaxInputs());
        }
        default:
            // Top-left texture orientation (16) and everything unknown: not supported.
            return UInt(FF_UNSUPPORTED);
    }
}

FFMixed InstantiateGL(const FFGLViewport* viewport) {
    if (!viewport) return Fail();
    if (!EnsurePrototype()) return Fail();
    const CFFGLPlugin& prototype = *State().prototype;

    std::unique_ptr<CFFGLPlugin> instance(CreateThroughFactory());
    if (!instance) return Fail();

    for (FFUInt32 i = 0; i < prototype.GetNumParams(); ++i) {
        FFResult r = FF_FAIL;
        if (IsTextKind(prototype.GetParamType(i))) {
            r = instance->SetTextParameter(i, prototype.GetTextParameter(i));
        } else {
            float value = 0.0f;
            if (prototype.GetParamDefault(i, value)) r = instance->SetFloatParameter(i, value);
        }
        if (r != FF_SUCCESS) return Fail();
    }

    if (!LoadGLEntryPointsOnce()) return Fail();
    // InitGL releases what it made when it fails; the instance is then simply deleted.
    if (instance->InitGL(viewport) != FF_SUCCESS) return Fail();

    CFFGLPlugin* raw = instance.release();
    State().instances.push_back(raw);
    return Pointer(raw);
}

FFMixed DeinstantiateGL(CFFGLPlugin* instance) {
    instance->Disconnect();
    instance->DeInitGL();
    auto& v = State().instances;
    v.erase(std::remove(v.begin(), v.end(), instance), v.end());
    delete instance;
    return Success();
}

FFMixed ParameterEvents(CFFGLPlugin* instance, FFParamEvents* events) {
    if (!events) return Fail();
    if (!events->events) {
        events->numEvents = instance->NumPendingParamEvents();
    } else {
        events->numEvents = instance->TakeParamEvents(events->events, events->numEvents);
    }
    return Success();
}

// Calls answered without an instance (or from the named instance's descriptions).
FFMixed DispatchQuery(FFUInt32 code, FFMixed input, FFInstanceID id, bool& handled) {
    handled = true;
    const FFUInt32 index = input.UIntValue;
    switch (code) {
        case FF_GET_NUM_PARAMETERS: {
            const CFFGLPluginManager* m = QueryTarget(id);
            return m ? UInt(m->GetNumParams()) : Fail();
        }
        case FF_GET_PARAMETER_NAME: {
            const CFFGLPluginManager* m = QueryTarget(id);
            return Pointer(m ? m->GetParamName(index) : nullptr);
        }
        case FF_GET_PARAMETER_DEFAULT: {
            const CFFGLPluginManager* m = QueryTarget(id);
            if (!m || index >= m->GetNumParams()) return Fail();
            if (IsTextKind(m->GetParamType(index))) {
                const auto* p = dynamic_cast<const CFFGLPlugin*>(m);
                return Pointer(p ? p->GetTextParameter(index) : nullptr);
            }
            float value = 0.0f;
            return m->GetParamDefault(index, value) ? Float(value) : Fail();
        }
        case FF_GET_PARAMETER_TYPE: {
            const CFFGLPluginManager* m = QueryTarget(id);
            return m ? UInt(m->GetParamType(index)) : Fail();
        }
        case FF_GET_PARAMETER_USAGE: {
            const CFFGLPluginManager* m = QueryTarget(id);
            return m ? UInt(m->GetParamUsage(index)) : Fail();
        }
        case FF_GET_NUM_PARAMETER_ELEMENTS: {
            const CFFGLPluginManager* m = QueryTarget(id);
            FFUInt32 count = 0;
            return m && m->GetNumParamElements(index, count) ? UInt(count) : Fail();
        }
        case FF_GET_PARAMETER_ELEMENT_NAME: {
            const auto* ref = static_cast<const FFElementRef*>(input.PointerValue);
            const CFFGLPluginManager* m = ref ? QueryTarget(id) : nullptr;
            return Pointer(m ? m->GetParamElementName(ref->ParameterNumber, ref->ElementNumber) : nullptr);
        }
        case FF_GET_PARAMETER_ELEMENT_VALUE: {
            const auto* ref = static_cast<const FFElementRef*>(input.PointerValue);
            const CFFGLPluginManager* m = ref ? QueryTarget(id) : nullptr;
            float value = 0.0f;
            return m && m->GetParamElementValue(ref->ParameterNumber, ref->ElementNumber, value)
                       ? Float(value)
                       : Fail();
        }
        case FF_GET_RANGE: {
            auto* range = static_cast<FFRange*>(input.PointerValue);
            const CFFGLPluginManager* m = range ? QueryTarget(id) : nullptr;
            float lo = 0.0f, hi = 0.0f;
            if (!m || !m->GetParamRange(range->parameterNumber, lo, hi)) return Fail();
            range->min = lo;
            range->max = hi;
            return Success();
        }
        case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS: {
            // No parameter of this layer carries file extensions.
            const CFFGLPluginManager* m = QueryTarget(id);
            return m && index < m->GetNumParams() ? UInt(0) : Fail();
        }
        case FF_GET_FILE_PARAMETER_EXTENSION:
            return Pointer(nullptr);
        case FF_GET_PARAMETER_VISIBILITY: {
            const CFFGLPluginManager* m = QueryTarget(id);
            bool visible = false;
            return m && m->GetParamVisible(index, visible) ? UInt(visible ? FF_TRUE : FF_FALSE) : Fail();
        }
        case FF_GET_NUM_ELEMENT_SEPARATORS:
            // Hosts read this as a count; no parameter has separators, and an error is also 0.
            return UInt(0);
        case FF_GET_SEPARATOR_ELEMENT_INDEX:
            return Fail();
        case FF_GET_PARAMETER_GROUP: {
            const auto* request = static_cast<const FFStringRequest*>(input.PointerValue);
            const CFFGLPluginManager* m = request ? QueryTarget(id) : nullptr;
            return m ? CopyStringRequest(request, m->GetParamGroup(request->parameterNumber)) : Fail();
        }
        default:
            handled = false;
            return Fail();
    }
}

// Calls that need a live instance.
FFMixed DispatchInstance(FFUInt32 code, FFMixed input, CFFGLPlugin* p) {
    const FFUInt32 index = input.UIntValue;
    switch (code) {
        case FF_GET_PARAMETER_DISPLAY:
            return Pointer(p->GetParameterDisplay(index));
        case FF_SET_PARAMETER: {
            const auto* set = static_cast<const FFSetParameter*>(input.PointerValue);
            if (!set || set->ParameterNumber >= p->GetNumParams()) return Fail();
            const FFUInt32 i = set->ParameterNumber;
            const FFResult r =
                IsTextKind(p->GetParamType(i))
                    ? p->SetTextParameter(i, static_cast<const char*>(set->NewParameterValue.PointerValue))
                    : p->SetFloatParameter(i, FFMixedToFloat(set->NewParameterValue));
            return UInt(r == FF_SUCCESS ? FF_SUCCESS : FF_FAIL);
        }
        case FF_GET_PARAMETER: {
            if (index >= p->GetNumParams()) return Fail();
            if (IsTextKind(p->GetParamType(index))) return Pointer(p->GetTextParameter(index));
            float value = 0.0f;
            return p->GetFloatParameter(index, value) ? Float(value) : Fail();
        }
        case FF_SET_PARAMETER_ELEMENT_VALUE: {
            const auto* set = static_cast<const FFSetElementValue*>(input.PointerValue);
            if (!set) return Fail();
            const FFResult r = p->SetParamElementValue(set->ParameterNumber, set->ElementNumber,
                                                       FFMixedToFloat(set->NewParameterValue));
            return UInt(r == FF_SUCCESS ? FF_SUCCESS : FF_FAIL);
        }
        case FF_GET_PARAMETER_EVENTS:
            return ParameterEvents(p, static_cast<FFParamEvents*>(input.PointerValue));
        case FF_GET_PARAMETER_DISPLAY_NAME: {
            const auto* request = static_cast<const FFStringRequest*>(input.PointerValue);
            return request ? CopyStringRequest(request, p->GetParamDisplayName(request->parameterNumber))
                           : Fail();
        }
        case FF_GET_INPUT_STATUS:
            return index < p->GetMaxInputs() ? UInt(FF_INPUT_IN_USE) : Fail();
        case FF_PROCESS_OPENGL: {
            auto* frame = static_cast<FFGLProcessGL*>(input.PointerValue);
            if (!frame) return Fail();
            if (!p->IsConnected()) p->Connect();
            return UInt(p->ProcessOpenGL(frame) == FF_SUCCESS ? FF_SUCCESS : FF_FAIL);
        }
        case FF_DEINSTANTIATE_GL:
            return DeinstantiateGL(p);
        case FF_SET_TIME: {
            const auto* seconds = static_cast<const double*>(input.PointerValue);
            if (!seconds) return Fail();
            p->SetTime(*seconds);
            return Success();
        }
        case FF_CONNECT:
            return UInt(p->Connect());
        case FF_DISCONNECT:
            return UInt(p->Disconnect());
        case FF_RESIZE:
            return UInt(p->Resize(static_cast<const FFGLViewport*>(input.PointerValue)) == FF_SUCCESS
                            ? FF_SUCCESS
                            : FF_FAIL);
        case FF_SET_BEATINFO: {
            const auto* beat = static_cast<const FFBeatInfo*>(input.PointerValue);
            if (!beat) return Fail();
            p->SetBeatInfo(beat->bpm, beat->barPhase);
            return Success();
        }
        case FF_SET_HOSTINFO: {
            const auto* host = static_cast<const FFHostInfo*>(input.PointerValue);
            if (!host) return Fail();
            p->SetHostInfo(host->name, host->version);
            return Success();
        }
        case FF_SET_SAMPLERATE:
            p->SetSampleRate(index);
            return Success();
        case FF_ENABLE_PLUGIN_CAP:
            // The only capability a host may enable is top-left orientation, which we do not offer.
            return Fail();
        default:
            return Fail();
    }
}

bool IsInstanceCode(FFUInt32 code) {
    switch (code) {
        case FF_GET_PARAMETER_DISPLAY:
        case FF_SET_PARAMETER:
        case FF_GET_PARAMETER:
        case FF_SET_PARAMETER_ELEMENT_VALUE:
        case FF_GET_PARAMETER_EVENTS:
        case FF_GET_PARAMETER_DISPLAY_NAME:
        case FF_GET_INPUT_STATUS:
        case FF_PROCESS_OPENGL:
        case FF_DEINSTANTIATE_GL:
        case FF_SET_TIME:
        case FF_CONNECT:
        case FF_DISCONNECT:
        case FF_RESIZE:
        case FF_SET_BEATINFO:
        case FF_SET_HOSTINFO:
        case FF_SET_SAMPLERATE:
        case FF_ENABLE_PLUGIN_CAP:
            return true;
        default:
            return false;
    }
}

// Codes whose answer is a pointer: their failure is null.
bool AnswersPointer(FFUInt32 code) {
    switch (code) {
        case FF_GET_INFO:
        case FF_GET_EXTENDED_INFO:
        case FF_GET_PLUGIN_SHORT_NAME:
        case FF_GET_PARAMETER_NAME:
        case FF_GET_PARAMETER_DISPLAY:
        case FF_GET_PARAMETER_ELEMENT_NAME:
        case FF_GET_FILE_PARAMETER_EXTENSION:
            return true;
        default:
            return false;
    }
}

FFMixed DispatchUnguarded(FFUInt32 code, FFMixed input, FFInstanceID id) {
    const CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
    switch (code) {
        case FF_GET_INFO:
            return Pointer(info ? info->GetPluginInfo() : nullptr);
        case FF_GET_EXTENDED_INFO:
            return Pointer(info ? info->GetPluginExtendedInfo() : nullptr);
        case FF_GET_PLUGIN_SHORT_NAME:
            return Pointer(info ? info->GetShortName() : nullptr);
        case FF_INITIALISE_V2:
            return EnsurePrototype() ? Success() : Fail();
        case FF_DEINITIALISE:
            State().prototype.reset();
            return Success();
        case FF_GET_PLUGIN_CAPS:
            return Capability(input.UIntValue);
        case FF_INSTANTIATE_GL:
            return InstantiateGL(static_cast<const FFGLViewport*>(input.PointerValue));
        case FF_GET_THUMBNAIL: {
            auto* thumb = static_cast<FFThumbnail*>(input.PointerValue);
            if (thumb) {
                thumb->width = 0;
                thumb->height = 0;
            }
            return Fail();
        }
        default:
            break;
    }
    if (IsInstanceCode(code)) {
        CFFGLPlugin* p = FindInstance(id);
        if (!p) return AnswersPointer(code) ? Pointer(nullptr) : Fail();
        return DispatchInstance(code, input, p);
    }
    bool handled = false;
    const FFMixed r = DispatchQuery(code, input, id, handled);
    // Unknown and retired codes (1, 3, 11, 12, 14) fall through to here.
    return handled ? r : Fail();
}

}  // namespace

FFMixed Dispatch(FFUInt32 functionCode, FFMixed input, FFInstanceID instance) {
    try {
        return DispatchUnguarded(functionCode, input, instance);
    } catch (...) {
        // Nothing may unwind into the host.
        return AnswersPointer(functionCode) ? Pointer(nullptr) : Fail();
    }
}

void SetLogCallback(FFLogCallbackFn callback) { State().logCallback = callback; }
FFLogCallbackFn GetLogCallback() { return State().logCallback; }

bool LoadGLEntryPointsOnce() {
    enum class Load { NotTried, Loaded, Failed };
    static Load state = Load::NotTried;
    if (state == Load::NotTried) {
        glewExperimental = GL_TRUE;
        const GLenum r = glewInit();
        const bool coreLoaded = glCreateProgram != nullptr && glGenFramebuffers != nullptr &&
                                glGenVertexArrays != nullptr && glBlitFramebuffer != nullptr;
        bool ok = r == GLEW_OK && coreLoaded;
#ifdef GLEW_ERROR_NO_GLX_DISPLAY
        // Inside an EGL-only host GLEW loads the core entry points and then fails on the missing
        // X display; that is a usable GL for us.
        if (r == GLEW_ERROR_NO_GLX_DISPLAY && coreLoaded) ok = true;
#endif
        state = ok ? Load::Loaded : Load::Failed;
    }
    return state == Load::Loaded;
}

std::size_t LiveInstanceCount() { return State().instances.size(); }
bool HasPrototype() { return State().prototype != nullptr; }

}  // namespace ffgl

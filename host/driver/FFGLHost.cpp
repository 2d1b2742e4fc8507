#include "host/driver/FFGLHost.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "host/gl/FrameMarkers.h"

namespace zelhost {

namespace {

// The marker before or after a frame call (host/gl/FrameMarkers.h), where the context has KHR_debug.
void MarkFrame(bool begin, unsigned frame) {
    if (!(GLEW_VERSION_4_3 || GLEW_KHR_debug) || !glDebugMessageInsert) return;
    const std::string text = FrameMarkerText(begin, frame);
    glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, frame, GL_DEBUG_SEVERITY_NOTIFICATION,
                         -1, text.c_str());
}

std::mutex& LogMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::string>& LogStore() {
    static std::vector<std::string> messages;
    return messages;
}

void FF_CALL HostLogCallback(const char* message) {
    if (!message) return;
    std::lock_guard<std::mutex> lock(LogMutex());
    auto& store = LogStore();
    if (store.size() >= 256) store.erase(store.begin());  // a chatty plug-in must not grow us forever
    store.emplace_back(message);
}

// A plug-in answers strings as char*; copy them at once (the buffer may be reused by the next call).
std::optional<std::string> StringAnswer(FFMixed m) {
    if (IsFailedPointer(m)) return std::nullopt;
    return std::string(static_cast<const char*>(m.PointerValue));
}

// Fixed-size character fields are not terminated; short values are padded with zero bytes.
std::string FixedField(const char* p, std::size_t n) {
    std::size_t len = 0;
    while (len < n && p[len] != '\0') ++len;
    return std::string(p, len);
}

// Codes 50 and 51 copy at most maxToWrite characters without a terminator into our zeroed buffer.
std::optional<std::string> StringRequest(FFPlugMainFn fn, FFUInt32 code, FFUInt32 index,
                                         FFInstanceID instance) {
    char buffer[257];
    std::memset(buffer, 0, sizeof buffer);
    FFStringRequest req{};
    req.parameterNumber = index;
    req.buffer = buffer;
    req.maxToWrite = 256;
    const FFMixed r = fn(code, FFMixedFromPointer(&req), instance);
    if (r.UIntValue != FF_SUCCESS) return std::nullopt;
    return std::string(buffer);
}

}  // namespace

int ParamInfo::ElementIndexOf(float v) const {
    for (std::size_t e = 0; e < elements.size(); ++e) {
        if (elements[e].value == v) return static_cast<int>(e);
    }
    return -1;
}

const char* ParamTypeName(FFUInt32 type) {
    switch (type) {
        case FF_TYPE_BOOLEAN:
            return "boolean";
        case FF_TYPE_EVENT:
            return "event";
        case FF_TYPE_RED:
            return "red";
        case FF_TYPE_GREEN:
            return "green";
        case FF_TYPE_BLUE:
            return "blue";
        case FF_TYPE_XPOS:
            return "x position";
        case FF_TYPE_YPOS:
            return "y position";
        case FF_TYPE_STANDARD:
            return "slider";
        case FF_TYPE_OPTION:
            return "option";
        case FF_TYPE_BUFFER:
            return "buffer";
        case FF_TYPE_INTEGER:
            return "integer";
        case FF_TYPE_FILE:
            return "file";
        case FF_TYPE_TEXT:
            return "text";
        case FF_TYPE_HUE:
            return "hue";
        case FF_TYPE_SATURATION:
            return "saturation";
        case FF_TYPE_BRIGHTNESS:
            return "brightness";
        case FF_TYPE_ALPHA:
            return "alpha";
        default:
            return "unknown";
    }
}

// ---------------------------------------------------------------------------------------------
// FFGLPlugin

FFGLPlugin::~FFGLPlugin() { Unload(); }

bool FFGLPlugin::LoadWithoutInitialising(const std::string& path, const std::string& shownAs) {
    Unload();
    fileRefused_ = false;
    if (!library_.Load(path, shownAs)) {
        error_ = library_.Error();
        fileRefused_ = true;
        return false;
    }
    if (auto setLog = library_.SetLogCallback()) setLog(&HostLogCallback);
    error_.clear();
    return true;
}

bool FFGLPlugin::Load(const std::string& path, const std::string& shownAs) {
    if (!LoadWithoutInitialising(path, shownAs)) return false;
    const std::string& name = library_.Name();
    const auto info = Info();
    if (!info) {
        error_ = "plug-in '" + name + "' returned no information record (code 0)";
        library_.Unload();
        return false;
    }
    if (info->apiMajor < 2) {
        error_ = "plug-in '" + name + "' speaks FFGL " + std::to_string(info->apiMajor) + "." +
                 std::to_string(info->apiMinor) + "; this host needs 2.x";
        library_.Unload();
        return false;
    }
    if (!Initialise()) {
        error_ = "plug-in '" + name + "' failed to initialise (code 34)";
        library_.Unload();
        return false;
    }
    initialised_ = true;
    error_.clear();
    return true;
}

void FFGLPlugin::Unload() {
    if (library_.IsLoaded() && initialised_) Deinitialise();
    initialised_ = false;
    library_.Unload();
}

FFMixed FFGLPlugin::Call(FFUInt32 code, FFMixed input, FFInstanceID instance) const {
    if (!library_.PlugMain()) return FFMixedFromUInt(FF_FAIL);
    return library_.PlugMain()(code, input, instance);
}
FFMixed FFGLPlugin::Call(FFUInt32 code, FFUInt32 input, FFInstanceID instance) const {
    return Call(code, FFMixedFromUInt(input), instance);
}
FFMixed FFGLPlugin::Call(FFUInt32 code, const void* input, FFInstanceID instance) const {
    return Call(code, FFMixedFromPointer(input), instance);
}

std::optional<PluginInfoRecord> FFGLPlugin::Info() const {
    const FFMixed r = Call(FF_GET_INFO, FFMixedFromUInt(0));
    if (IsFailedPointer(r)) return std::nullopt;
    const auto* p = static_cast<const FFPluginInfo*>(r.PointerValue);
    PluginInfoRecord out;
    out.apiMajor = p->APIMajorVersion;
    out.apiMinor = p->APIMinorVersion;
    out.id = FixedField(p->PluginUniqueID, sizeof p->PluginUniqueID);
    out.name = FixedField(p->PluginName, sizeof p->PluginName);
    out.type = p->PluginType;
    return out;
}

bool FFGLPlugin::Initialise() const { return IsSuccess(Call(FF_INITIALISE_V2, FFMixedFromUInt(0))); }
bool FFGLPlugin::Deinitialise() const { return IsSuccess(Call(FF_DEINITIALISE, FFMixedFromUInt(0))); }

std::optional<ExtendedInfoRecord> FFGLPlugin::ExtendedInfo() const {
    const FFMixed r = Call(FF_GET_EXTENDED_INFO, FFMixedFromUInt(0));
    if (IsFailedPointer(r)) return std::nullopt;
    const auto* p = static_cast<const FFPluginExtendedInfo*>(r.PointerValue);
    ExtendedInfoRecord out;
    out.major = p->PluginMajorVersion;
    out.minor = p->PluginMinorVersion;
    if (p->Description) out.description = p->Description;
    if (p->About) out.about = p->About;
    return out;
}

FFUInt32 FFGLPlugin::Capability(FFUInt32 capability) const {
    return Call(FF_GET_PLUGIN_CAPS, FFMixedFromUInt(capability)).UIntValue;
}

std::optional<std::string> FFGLPlugin::ShortName() const {
    return StringAnswer(Call(FF_GET_PLUGIN_SHORT_NAME, FFMixedFromUInt(0)));
}

FFUInt32 FFGLPlugin::NumParameters() const {
    const FFUInt32 n = Call(FF_GET_NUM_PARAMETERS, FFMixedFromUInt(0)).UIntValue;
    return n == FF_FAIL ? 0 : n;
}

std::optional<std::string> FFGLPlugin::ParameterName(FFUInt32 index) const {
    return StringAnswer(Call(FF_GET_PARAMETER_NAME, FFMixedFromUInt(index)));
}

std::optional<float> FFGLPlugin::ParameterDefault(FFUInt32 index) const {
    const FFMixed r = Call(FF_GET_PARAMETER_DEFAULT, FFMixedFromUInt(index));
    // FF_FAIL's bit pattern is a NaN, never a meaningful default.
    if (r.UIntValue == FF_FAIL) return std::nullopt;
    return FFMixedToFloat(r);
}

std::optional<std::string> FFGLPlugin::ParameterDefaultText(FFUInt32 index) const {
    return StringAnswer(Call(FF_GET_PARAMETER_DEFAULT, FFMixedFromUInt(index)));
}

std::optional<FFUInt32> FFGLPlugin::ParameterType(FFUInt32 index) const {
    const FFUInt32 t = Call(FF_GET_PARAMETER_TYPE, FFMixedFromUInt(index)).UIntValue;
    if (t == FF_FAIL) return std::nullopt;
    return t;
}

std::optional<std::pair<float, float>> FFGLPlugin::ParameterRange(FFUInt32 index) const {
    FFRange range{};
    range.parameterNumber = index;
    if (!IsSuccess(Call(FF_GET_RANGE, FFMixedFromPointer(&range)))) return std::nullopt;
    return std::make_pair(range.min, range.max);
}

std::optional<bool> FFGLPlugin::ParameterVisible(FFUInt32 index) const {
    const FFUInt32 v = Call(FF_GET_PARAMETER_VISIBILITY, FFMixedFromUInt(index)).UIntValue;
    if (v == FF_FAIL) return std::nullopt;
    return v != 0;
}

std::optional<FFUInt32> FFGLPlugin::ParameterUsage(FFUInt32 index) const {
    const FFUInt32 v = Call(FF_GET_PARAMETER_USAGE, FFMixedFromUInt(index)).UIntValue;
    if (v == FF_FAIL) return std::nullopt;
    return v;
}

FFUInt32 FFGLPlugin::NumParameterElements(FFUInt32 index) const {
    const FFUInt32 n = Call(FF_GET_NUM_PARAMETER_ELEMENTS, FFMixedFromUInt(index)).UIntValue;
    return n == FF_FAIL ? 0 : n;
}

std::optional<std::string> FFGLPlugin::ElementName(FFUInt32 index, FFUInt32 element) const {
    FFElementRef ref{index, element};
    return StringAnswer(Call(FF_GET_PARAMETER_ELEMENT_NAME, FFMixedFromPointer(&ref)));
}

std::optional<float> FFGLPlugin::ElementValue(FFUInt32 index, FFUInt32 element) const {
    FFElementRef ref{index, element};
    const FFMixed r = Call(FF_GET_PARAMETER_ELEMENT_VALUE, FFMixedFromPointer(&ref));
    if (r.UIntValue == FF_FAIL) return std::nullopt;
    return FFMixedToFloat(r);
}

std::optional<std::string> FFGLPlugin::ParameterGroup(FFUInt32 index) const {
    return StringRequest(library_.PlugMain(), FF_GET_PARAMETER_GROUP, index, nullptr);
}

std::optional<std::string> FFGLPlugin::ParameterDisplayName(FFUInt32 index) const {
    if (!library_.PlugMain()) return std::nullopt;
    return StringRequest(library_.PlugMain(), FF_GET_PARAMETER_DISPLAY_NAME, index, nullptr);
}

bool FFGLPlugin::DescribeParameters(std::vector<ParamInfo>& out) {
    out.clear();
    const FFUInt32 n = NumParameters();
    for (FFUInt32 i = 0; i < n; ++i) {
        ParamInfo p;
        p.index = i;
        const auto name = ParameterName(i);
        const auto type = ParameterType(i);
        if (!name || !type) {
            error_ = "plug-in '" + Name() + "' gives no " + (name ? "type" : "name") + " for parameter " +
                     std::to_string(i);
            return false;
        }
        p.name = *name;
        p.type = *type;
        if (p.IsText()) {
            p.defaultText = ParameterDefaultText(i).value_or("");
        } else if (const auto d = ParameterDefault(i)) {
            p.defaultValue = *d;
        }
        if (const auto r = ParameterRange(i)) {
            p.min = r->first;
            p.max = r->second;
        }
        p.group = ParameterGroup(i).value_or("");
        p.visible = ParameterVisible(i).value_or(true);
        p.usage = ParameterUsage(i).value_or(FF_USAGE_STANDARD);
        if (p.IsOption()) {
            const FFUInt32 count = NumParameterElements(i);
            for (FFUInt32 e = 0; e < count; ++e) {
                ParamElement el;
                el.name = ElementName(i, e).value_or("");
                el.value = ElementValue(i, e).value_or(static_cast<float>(e));
                p.elements.push_back(el);
            }
        }
        p.displayName = ParameterDisplayName(i).value_or(p.name);
        out.push_back(std::move(p));
    }
    return true;
}

std::unique_ptr<FFGLInstance> FFGLPlugin::Instantiate(const FFGLViewport& viewport) {
    if (!library_.PlugMain()) {
        error_ = "no plug-in loaded";
        return nullptr;
    }
    FFGLViewport vp = viewport;
    const FFMixed r = Call(FF_INSTANTIATE_GL, FFMixedFromPointer(&vp));
    if (IsFailedPointer(r)) {
        error_ = "plug-in '" + Name() + "' failed to instantiate (code 18) at " + std::to_string(vp.width) +
                 "x" + std::to_string(vp.height);
        return nullptr;
    }
    return std::unique_ptr<FFGLInstance>(new FFGLInstance(library_.PlugMain(), r.PointerValue));
}

std::vector<std::string> FFGLPlugin::LogMessages() {
    std::lock_guard<std::mutex> lock(LogMutex());
    return LogStore();
}

// ---------------------------------------------------------------------------------------------
// FFGLInstance

FFMixed FFGLInstance::Call(FFUInt32 code, FFMixed input) const {
    if (!id_) return FFMixedFromUInt(FF_FAIL);
    return plugMain_(code, input, id_);
}

bool FFGLInstance::ProcessOpenGL(const std::vector<const FFGLTexture*>& inputs, FFUInt32 hostFbo) {
    // The record holds non-const pointers by ABI; the plug-in only reads them.
    std::vector<FFGLTexture*> list;
    for (const FFGLTexture* t : inputs) list.push_back(const_cast<FFGLTexture*>(t));
    FFGLProcessGL pgl{};
    pgl.numInputTextures = static_cast<FFUInt32>(list.size());
    pgl.inputTextures = list.empty() ? nullptr : list.data();
    pgl.HostFBO = hostFbo;
    const unsigned frame = frameCalls_++;
    MarkFrame(true, frame);
    const bool ok = IsSuccess(Call(FF_PROCESS_OPENGL, FFMixedFromPointer(&pgl)));
    MarkFrame(false, frame);
    return ok;
}

bool FFGLInstance::SetParameter(FFUInt32 index, float value) {
    FFSetParameter sp{};
    sp.ParameterNumber = index;
    sp.NewParameterValue = FFMixedFromFloat(value);
    return IsSuccess(Call(FF_SET_PARAMETER, FFMixedFromPointer(&sp)));
}

bool FFGLInstance::SetParameterText(FFUInt32 index, const std::string& text) {
    FFSetParameter sp{};
    sp.ParameterNumber = index;
    sp.NewParameterValue = FFMixedFromPointer(text.c_str());
    return IsSuccess(Call(FF_SET_PARAMETER, FFMixedFromPointer(&sp)));
}

std::optional<float> FFGLInstance::GetParameter(FFUInt32 index) const {
    const FFMixed r = Call(FF_GET_PARAMETER, FFMixedFromUInt(index));
    if (r.UIntValue == FF_FAIL) return std::nullopt;
    return FFMixedToFloat(r);
}

std::optional<std::string> FFGLInstance::GetParameterText(FFUInt32 index) const {
    return StringAnswer(Call(FF_GET_PARAMETER, FFMixedFromUInt(index)));
}

std::optional<std::string> FFGLInstance::ParameterDisplay(FFUInt32 index) const {
    return StringAnswer(Call(FF_GET_PARAMETER_DISPLAY, FFMixedFromUInt(index)));
}

std::optional<std::string> FFGLInstance::ParameterDisplayName(FFUInt32 index) const {
    if (!id_) return std::nullopt;
    return StringRequest(plugMain_, FF_GET_PARAMETER_DISPLAY_NAME, index, id_);
}

std::optional<FFUInt32> FFGLInstance::InputStatus(FFUInt32 input) const {
    const FFUInt32 v = Call(FF_GET_INPUT_STATUS, FFMixedFromUInt(input)).UIntValue;
    if (v == FF_FAIL) return std::nullopt;
    return v;
}

bool FFGLInstance::SetTime(double seconds) {
    double t = seconds;
    return IsSuccess(Call(FF_SET_TIME, FFMixedFromPointer(&t)));
}

bool FFGLInstance::SetBeatInfo(float bpm, float barPhase) {
    FFBeatInfo beat{bpm, barPhase};
    return IsSuccess(Call(FF_SET_BEATINFO, FFMixedFromPointer(&beat)));
}

bool FFGLInstance::SetHostInfo(const char* name, const char* version) {
    FFHostInfo info{name, version};
    return IsSuccess(Call(FF_SET_HOSTINFO, FFMixedFromPointer(&info)));
}

bool FFGLInstance::SetSampleRate(FFUInt32 rate) {
    return IsSuccess(Call(FF_SET_SAMPLERATE, FFMixedFromUInt(rate)));
}

bool FFGLInstance::Resize(const FFGLViewport& viewport) {
    FFGLViewport vp = viewport;
    return IsSuccess(Call(FF_RESIZE, FFMixedFromPointer(&vp)));
}

bool FFGLInstance::Connect() { return IsSuccess(Call(FF_CONNECT, FFMixedFromUInt(0))); }
bool FFGLInstance::Disconnect() { return IsSuccess(Call(FF_DISCONNECT, FFMixedFromUInt(0))); }

bool FFGLInstance::EnableCapability(FFUInt32 capability) {
    return IsSuccess(Call(FF_ENABLE_PLUGIN_CAP, FFMixedFromUInt(capability)));
}

bool FFGLInstance::SetElementValue(FFUInt32 index, FFUInt32 element, float value) {
    FFSetElementValue sv{};
    sv.ParameterNumber = index;
    sv.ElementNumber = element;
    sv.NewParameterValue = FFMixedFromFloat(value);
    return IsSuccess(Call(FF_SET_PARAMETER_ELEMENT_VALUE, FFMixedFromPointer(&sv)));
}

std::vector<FFParamEvent> FFGLInstance::TakeParameterEvents() {
    FFParamEvents query{};
    query.numEvents = 0;
    query.events = nullptr;
    if (!IsSuccess(Call(FF_GET_PARAMETER_EVENTS, FFMixedFromPointer(&query))) || query.numEvents == 0)
        return {};
    std::vector<FFParamEvent> events(query.numEvents);
    FFParamEvents fetch{};
    fetch.numEvents = static_cast<FFUInt32>(events.size());
    fetch.events = events.data();
    if (!IsSuccess(Call(FF_GET_PARAMETER_EVENTS, FFMixedFromPointer(&fetch)))) return {};
    events.resize(std::min<std::size_t>(fetch.numEvents, events.size()));
    return events;
}

bool FFGLInstance::Deinstantiate() {
    if (!id_) return true;
    const bool ok = IsSuccess(Call(FF_DEINSTANTIATE_GL, FFMixedFromUInt(0)));
    id_ = nullptr;
    return ok;
}

}  // namespace zelhost

#include "ffgl/FFGLQuickStart.h"

#include <cmath>
#include <cstdio>

#include "platform/Platform.h"

namespace ffglqs {

// --- Parameters --------------------------------------------------------------------------------

std::shared_ptr<ParamRange> ParamRange::Create(std::string name, float defaultValue, Range range) {
    return std::make_shared<ParamRange>(std::move(name), defaultValue, range);
}

ParamRange::ParamRange(std::string name, float defaultValue, Range range)
    : Param(std::move(name), FF_TYPE_STANDARD, defaultValue), range_(range), default_(defaultValue) {}

std::shared_ptr<ParamOption> ParamOption::Create(std::string name, std::vector<std::string> labels,
                                                 unsigned defaultIndex) {
    return std::make_shared<ParamOption>(std::move(name), std::move(labels), defaultIndex);
}

ParamOption::ParamOption(std::string name, std::vector<std::string> labels, unsigned defaultIndex)
    : Param(std::move(name), FF_TYPE_OPTION, 0.0f), labels_(std::move(labels)), defaultIndex_(defaultIndex) {
    if (defaultIndex_ >= labels_.size()) defaultIndex_ = 0;
    value_ = static_cast<float>(defaultIndex_);
}

void ParamOption::SetValue(float value) {
    // The host may send any float; only the integer part names a label. Shaders round with
    // int(x + 0.5), so a fraction is kept as sent, but an index that names no label (beyond the
    // list, negative, or not a number) falls back to the first label.
    const float whole = std::trunc(value);
    const bool valid = std::isfinite(value) && whole >= 0.0f && whole < static_cast<float>(labels_.size());
    value_ = valid ? value : 0.0f;
}

// --- Clock sources -----------------------------------------------------------------------------

namespace {

ClockSources DefaultClockSources() {
    ClockSources s;
    s.wallNanoseconds = [] { return platform::WallClockNanoseconds(); };
    s.hostTimeMode = [] {
        // Read once per process: a host cannot flip the clock of running instances.
        static const bool on = platform::HasEnv("FX_DEMO_CLOCK");
        return on;
    };
    return s;
}

ClockSources& ClockSourcesStorage() {
    static ClockSources sources = DefaultClockSources();
    return sources;
}

constexpr const char* kFragmentHeader =
    "\n"
    "\t\t#version 410 core\n"
    "\t\tout vec4 fragColor;\n"
    "\t\tuniform vec2 resolution;\n"
    "\t\tuniform float time;\n"
    "\t\tuniform float deltaTime;\n"
    "\t\tuniform int frame;\n"
    "\t\tuniform float bpm;\n"
    "\t\tuniform float phase;\n"
    "\t";

constexpr const char* kEffectInputs =
    "\n"
    "\t\tin vec2 i_uv;\n"
    "\t\tuniform sampler2D inputTexture;\n"
    "\t";

constexpr const char* kPluginVertex =
    "#version 410 core\n"
    "layout(location = 0) in vec4 vPosition;\n"
    "layout(location = 1) in vec2 vUV;\n"
    "out vec2 i_uv;\n"
    "void main()\n"
    "{\n"
    "\tgl_Position = vPosition;\n"
    "\ti_uv = vUV;\n"
    "}\n";

constexpr const char* kEffectVertex =
    "#version 410 core\n"
    "uniform vec2 maxUV;\n"
    "layout(location = 0) in vec4 vPosition;\n"
    "layout(location = 1) in vec2 vUV;\n"
    "out vec2 i_uv;\n"
    "void main()\n"
    "{\n"
    "\tgl_Position = vPosition;\n"
    "\ti_uv = vUV * maxUV;\n"
    "}\n";

}  // namespace

ClockSources& GetClockSources() { return ClockSourcesStorage(); }
void ResetClockSources() { ClockSourcesStorage() = DefaultClockSources(); }

// --- Instance clock ----------------------------------------------------------------------------

InstanceClock::InstanceClock() {
    const ClockSources& clock = GetClockSources();
    constructionNs_ = clock.wallNanoseconds ? clock.wallNanoseconds() : 0;
}

void InstanceClock::Advance(double hostTime) {
    ++frame_;
    const ClockSources& clock = GetClockSources();
    if (clock.hostTimeMode && clock.hostTimeMode()) {
        // Host time wraps every 4096 s so float seconds keep sub-millisecond precision in
        // shaders. A time that is not a finite number holds the clock where it was.
        const double wrapped = std::fmod(hostTime, 4096.0);
        const float t = std::isfinite(wrapped) ? static_cast<float>(wrapped) : previousTime_;
        const float d = t - previousTime_;
        deltaTime_ = d > 0.25f ? 0.25f : (d > 0.0f ? d : 0.0f);
        time_ = t;
        previousTime_ = t;
    } else {
        const std::int64_t now = clock.wallNanoseconds ? clock.wallNanoseconds() : constructionNs_;
        const float e = static_cast<float>(now - constructionNs_) / 1000000.0f / 1000.0f;
        deltaTime_ = e - previousTime_;
        time_ = e;
        previousTime_ = e;
    }
}

// --- Plugin ------------------------------------------------------------------------------------

Plugin::Plugin() = default;

Plugin::~Plugin() = default;

void Plugin::AddParam(std::shared_ptr<Param> param) {
    if (!param) return;
    ParamDescription d;
    d.name = param->GetName();
    d.type = param->GetType();
    d.defaultValue = param->GetValue();
    if (auto range = std::dynamic_pointer_cast<ParamRange>(param)) {
        d.min = range->GetRange().min;
        d.max = range->GetRange().max;
        d.defaultValue = range->GetDefault();
    } else if (auto option = std::dynamic_pointer_cast<ParamOption>(param)) {
        const auto& labels = option->GetLabels();
        d.elementNames = labels;
        for (std::size_t i = 0; i < labels.size(); ++i) d.elementValues.push_back(static_cast<float>(i));
        d.defaultValue = static_cast<float>(option->GetDefaultIndex());
        d.min = 0.0f;
        d.max = labels.empty() ? 0.0f : static_cast<float>(labels.size() - 1);
    }
    AddParamDescription(std::move(d));
    params_.push_back(std::move(param));
}

void Plugin::SetParamDisplayName(FFUInt32 index, const std::string& text, bool notifyHost) {
    if (!SetParamDescriptionDisplayName(index, text)) return;
    if (notifyHost) QueueParamEvent(index, FF_EVENT_FLAG_DISPLAY_NAME);
}

std::shared_ptr<Param> Plugin::GetParam(FFUInt32 index) const {
    return index < params_.size() ? params_[index] : nullptr;
}

std::shared_ptr<Param> Plugin::GetParam(const std::string& name) const {
    for (const auto& p : params_) {
        if (p->GetName() == name) return p;
    }
    return nullptr;
}

FFResult Plugin::SetFloatParameter(FFUInt32 index, float value) {
    const auto p = GetParam(index);
    if (!p || p->GetType() == FF_TYPE_TEXT || p->GetType() == FF_TYPE_FILE) return FF_FAIL;
    p->SetValue(value);
    return FF_SUCCESS;
}

bool Plugin::GetFloatParameter(FFUInt32 index, float& value) const {
    const auto p = GetParam(index);
    if (!p) return false;
    value = p->GetValue();
    return true;
}

// No text or file parameter kind exists in this layer.
FFResult Plugin::SetTextParameter(FFUInt32, const char*) { return FF_FAIL; }
const char* Plugin::GetTextParameter(FFUInt32) const { return nullptr; }

const char* Plugin::GetParameterDisplay(FFUInt32 index) {
    const auto p = GetParam(index);
    if (!p || p->GetType() == FF_TYPE_TEXT || p->GetType() == FF_TYPE_FILE) return nullptr;
    // "%f" of a large float runs to ~48 characters; the host's panel gets at most 16.
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(p->GetValue()));
    displayBuffer_.assign(text);
    if (displayBuffer_.size() > 16) displayBuffer_.resize(16);
    return displayBuffer_.c_str();
}

std::string Plugin::BuildFragmentText() const { return BuildFragmentText(fragmentText_); }

std::string Plugin::BuildFragmentText(const std::string& fragmentText) const {
    std::string text = kFragmentHeader;
    text += headerExtra_;
    for (const auto& p : params_) text += "uniform float " + p->GetName() + ";\n";
    text += fragmentText;
    return text;
}

void Plugin::UploadFrameUniforms(const ffglex::FFGLShader& program) const {
    program.Set("time", clock_.Time());
    program.Set("deltaTime", clock_.DeltaTime());
    program.Set("frame", clock_.Frame());
    program.Set("resolution", static_cast<float>(currentViewport.width),
                static_cast<float>(currentViewport.height));
    program.Set("bpm", bpm);
    program.Set("phase", barPhase);
    for (const auto& p : params_) program.Set(p->GetName().c_str(), p->GetValue());
}

std::string Plugin::GetVertexShaderText() const { return kPluginVertex; }

FFResult Plugin::InitGL(const FFGLViewport* viewport) {
    if (!viewport) return FF_FAIL;
    const bool ok =
        shader.Compile(GetVertexShaderText(), BuildFragmentText(FragmentTextForInit(*viewport))) &&
        quad.Initialise() && Init() == FF_SUCCESS;
    if (!ok) {
        // All-or-nothing: whatever was created is released before the host hears of the failure.
        DeInitGL();
        return FF_FAIL;
    }
    currentViewport = *viewport;
    return FF_SUCCESS;
}

FFResult Plugin::DeInitGL() {
    shader.FreeGLResources();
    quad.Release();
    Clean();
    return FF_SUCCESS;
}

FFResult Plugin::ProcessOpenGL(FFGLProcessGL* frame) {
    if (!frame || !shader.IsReady()) return FF_FAIL;
    clock_.Advance(hostTime);
    const FFResult result = ProcessFrame(frame);
    for (const auto& p : params_) {
        if (p->IsTrigger()) p->SetValue(0.0f);
    }
    return result;
}

FFResult Plugin::ProcessFrame(FFGLProcessGL* frame) {
    // Restores the program bound on entry (the host's, 0 in its default state) on every path.
    ffglex::ScopedShaderBinding bind(shader.GetGLID());
    UploadFrameUniforms(shader);
    Update();
    return Render(frame);
}

// --- Effect ------------------------------------------------------------------------------------

Effect::Effect() {
    SetMinInputs(1);
    SetMaxInputs(1);
    AppendHeader(kEffectInputs);
}

std::string Effect::GetVertexShaderText() const { return kEffectVertex; }

}  // namespace ffglqs

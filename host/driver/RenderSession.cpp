#include "host/driver/RenderSession.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdio>

namespace zelhost {

RenderSession::~RenderSession() { Close(); }

float RenderSession::BarPhase(double seconds, float bpm) {
    const double bars = seconds * static_cast<double>(bpm) / 60.0 / 4.0;
    return static_cast<float>(bars - std::floor(bars));
}

bool RenderSession::Open(const std::string& pluginPath) {
    Close();
    if (!plugin_.Load(pluginPath)) {
        error_ = plugin_.Error();
        return false;
    }
    info_ = plugin_.Info().value_or(PluginInfoRecord{});
    if (info_.type != FF_EFFECT && info_.type != FF_SOURCE && info_.type != FF_MIXER) {
        error_ = "plug-in '" + pluginPath + "' is of unknown type " + std::to_string(info_.type) +
                 "; this host renders effects, sources and mixers";
        plugin_.Unload();
        return false;
    }
    // The global queries a host makes before it shows anything.
    plugin_.ExtendedInfo();
    for (FFUInt32 cap : {FF_CAP_SET_TIME, FF_CAP_MINIMUM_INPUT_FRAMES, FF_CAP_MAXIMUM_INPUT_FRAMES,
                         FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION})
        plugin_.Capability(cap);
    if (!plugin_.DescribeParameters(params_)) {
        error_ = plugin_.Error();
        plugin_.Unload();
        return false;
    }
    values_.assign(params_.size(), ResolvedValue{});
    for (std::size_t i = 0; i < params_.size(); ++i) {
        values_[i].isText = params_[i].IsText();
        values_[i].value = params_[i].defaultValue;
        values_[i].text = params_[i].defaultText;
    }
    return true;
}

bool RenderSession::Send(FFUInt32 index) {
    const ResolvedValue& v = values_[index];
    const bool ok =
        v.isText ? instance_->SetParameterText(index, v.text) : instance_->SetParameter(index, v.value);
    if (!ok) {
        error_ = "plug-in refused the value " +
                 (v.isText ? "'" + v.text + "'" : FormatParameterValue(params_[index], v.value)) +
                 " for parameter '" + params_[index].name + "'";
    }
    return ok;
}

bool RenderSession::SetValue(FFUInt32 index, const ResolvedValue& value) {
    if (index >= values_.size()) {
        error_ = "no parameter with index " + std::to_string(index);
        return false;
    }
    values_[index] = value;
    return instance_ ? Send(index) : true;
}

bool RenderSession::Start(const SessionOptions& options) {
    if (!plugin_.IsLoaded()) {
        error_ = "no plug-in loaded";
        return false;
    }
    options_ = options;
    std::string err;
    if (options.useCurrentContext) {
        if (!LoadGLEntryPoints(&err)) {
            error_ = err;
            return false;
        }
    } else if (!context_.IsCurrent() && !context_.Create(4, 1)) {
        error_ = "cannot create an OpenGL 4.1 core context: " + context_.Error();
        return false;
    }
    glReady_ = true;
    if (!framebuffer_.Create(options.width, options.height, &err)) {
        error_ = err;
        return false;
    }
    const FFGLViewport vp{0, 0, static_cast<FFUInt32>(options.width), static_cast<FFUInt32>(options.height)};
    instance_ = plugin_.Instantiate(vp);
    if (!instance_) {
        error_ = plugin_.Error();
        return false;
    }
    instance_->SetHostInfo(options.hostName ? options.hostName : "zel-render", "1.0");
    connected_ = instance_->Connect();
    // A host restores a clip's stored values into a fresh instance: every parameter, once.
    for (FFUInt32 i = 0; i < params_.size(); ++i)
        if (!Send(i)) return false;
    // Panel names can depend on the instance; ask it now that there is one.
    for (FFUInt32 i = 0; i < params_.size(); ++i)
        if (auto n = instance_->ParameterDisplayName(i)) params_[i].displayName = *n;
    return true;
}

int RenderSession::InputCount() const { return info_.type == FF_MIXER ? 2 : info_.type == FF_EFFECT ? 1 : 0; }

bool RenderSession::RenderFrame(int frame, const Image* input, Image& out) {
    std::vector<const Image*> inputs;
    if (input) inputs.push_back(input);
    return RenderFrame(frame, inputs, out);
}

bool RenderSession::RenderFrame(int frame, const std::vector<const Image*>& images, Image& out) {
    if (!DrawFrame(frame, images)) return false;
    out = framebuffer_.Read();
    return true;
}

bool RenderSession::DrawFrame(int frame, const std::vector<const Image*>& images) {
    if (!instance_) {
        error_ = "the plug-in is not instantiated";
        return false;
    }
    if (images.size() > 2) {
        error_ = "a frame takes at most two inputs";
        return false;
    }
    while (inputs_.size() < images.size()) inputs_.emplace_back(options_.hardwarePadding);
    return SendFrame(*instance_, frame, {options_.fps, options_.bpm}, images, inputs_, framebuffer_, &error_);
}

namespace {

// A call made and seen by the watch, if there is one.
template <typename F>
auto Watched(HostCallWatch* watch, FFUInt32 code, const std::string& what, F&& call) -> decltype(call()) {
    if (watch) watch->Before(code, what);
    auto result = call();
    if (watch) watch->After(code);
    return result;
}

std::string Seconds(double t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", t);
    return buf;
}

}  // namespace

bool SendFrame(FFGLInstance& instance, int frame, const FrameClock& clock,
               const std::vector<const Image*>& images, std::vector<InputTexture>& textures,
               HostFramebuffer& target, std::string* error, HostCallWatch* watch) {
    const double t = RenderSession::HostTime(frame, clock.fps);
    Watched(watch, FF_SET_TIME, watch ? Seconds(t) : "", [&] { return instance.SetTime(t); });
    Watched(watch, FF_SET_BEATINFO, "",
            [&] { return instance.SetBeatInfo(clock.bpm, RenderSession::BarPhase(t, clock.bpm)); });
    std::vector<const FFGLTexture*> inputs;
    for (std::size_t i = 0; i < images.size() && i < textures.size(); ++i) {
        if (!images[i]) break;
        if (!textures[i].Upload(*images[i], error)) return false;
        inputs.push_back(&textures[i].Record());
    }
    target.BindAndClear();
    const std::string what = !watch ? std::string()
                                    : "frame " + std::to_string(frame) + " at " + Seconds(t) + ", " +
                                          std::to_string(inputs.size()) + " input" +
                                          (inputs.size() == 1 ? "" : "s");
    const bool ok =
        Watched(watch, FF_PROCESS_OPENGL, what, [&] { return instance.ProcessOpenGL(inputs, target.Fbo()); });
    // Our reads do not depend on what the plug-in left bound; Read() binds what it needs.
    target.Unbind();
    if (!ok) {
        if (error) *error = "plug-in failed to process frame " + std::to_string(frame) + " (code 17)";
        return false;
    }
    // A host polls the parameter events after each frame; consuming them keeps the plug-in's
    // queue from growing over a long render.
    Watched(watch, FF_GET_PARAMETER_EVENTS, "", [&] { return instance.TakeParameterEvents(); });
    return true;
}

void RenderSession::Close() {
    const bool own = !options_.useCurrentContext;
    const bool current = glReady_ && (!own || context_.IsCurrent() || context_.MakeCurrent());
    if (instance_) {
        if (connected_) instance_->Disconnect();
        // Without the context the plug-in cannot release its GL objects; dropping the instance
        // leaks them, which is better than calling into GL with no context.
        if (current) instance_->Deinstantiate();
        instance_.reset();
    }
    connected_ = false;
    if (current) {
        framebuffer_.Release();
        for (auto& t : inputs_) t.Release();
        inputs_.clear();
    }
    glReady_ = false;
    plugin_.Unload();
    context_.Destroy();
    params_.clear();
    values_.clear();
}

}  // namespace zelhost

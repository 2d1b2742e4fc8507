#include "host/check/CheckHost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>

#include "host/media/SyntheticPerformer.h"

namespace zelhost {

using Status = CheckResult::Status;

namespace {

std::string ParamText(const ParamInfo& p, float v) {
    return "parameter " + std::to_string(p.index) + " '" + p.name + "' = " + ValueText(p, v);
}

}  // namespace

std::string NumText(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string ValueText(const ParamInfo& p, float v) {
    const int element = p.IsOption() ? p.ElementIndexOf(v) : -1;
    return NumText(v) + (element >= 0 ? " (" + p.elements[static_cast<std::size_t>(element)].name + ")" : "");
}

const char* CallName(FFUInt32 code) {
    switch (code) {
        case FF_SET_PARAMETER:
            return "set parameter (8)";
        case FF_PROCESS_OPENGL:
            return "process (17)";
        case FF_INSTANTIATE_GL:
            return "instantiate (18)";
        case FF_DEINSTANTIATE_GL:
            return "deinstantiate (19)";
        case FF_SET_TIME:
            return "set time (20)";
        case FF_CONNECT:
            return "connect (21)";
        case FF_DISCONNECT:
            return "disconnect (22)";
        case FF_RESIZE:
            return "resize (23)";
        case FF_GET_PARAMETER_EVENTS:
            return "parameter events (46)";
        case FF_SET_BEATINFO:
            return "set beat (38)";
        case FF_SET_HOSTINFO:
            return "set host info (39)";
        default:
            return "a call";
    }
}

CheckHost::~CheckHost() {
    if (std::uncaught_exceptions() == 0) {
        Close();
    } else {
        // Unwinding from the plug-in: no more calls into it, and no unloading. Kept reachable
        // for the rest of the process (a leak checker sees it held, not lost).
        static auto* kept = new std::vector<FFGLPlugin*>;
        static auto* keptInstances = new std::vector<FFInstanceID>;
        kept->push_back(plugin_.release());
        keptInstances->insert(keptInstances->end(), live_.begin(), live_.end());
    }
}

CheckResult CheckHost::Open(bool& loaded, bool& uncheckable) {
    loaded = false;
    uncheckable = false;
    CheckResult load{kLoadCheck, Status::Fail, ""};
    j_.Call("load the file");
    if (!plugin_->LoadWithoutInitialising(path_)) {
        uncheckable = true;
        load.detail = plugin_->Error();
        return load;
    }
    j_.Call("information record (0)");
    const auto info = plugin_->Info();
    if (!info) {
        load.detail = "the information record (0) answered FF_FAIL";
        return load;
    }
    info_ = *info;
    const char* kind = info_.type == FF_EFFECT   ? "effect"
                       : info_.type == FF_SOURCE ? "source"
                       : info_.type == FF_MIXER  ? "mixer"
                                                 : nullptr;
    j_.Line("info", "name " + info_.name);
    if (kind) j_.Line("info", std::string("kind ") + kind);
    if (!kind) {
        load.detail =
            "plug-in type " + std::to_string(info_.type) + " is none of effect (0), source (1), mixer (2)";
        return load;
    }
    if (info_.apiMajor < 2) {
        load.detail = "speaks FFGL " + std::to_string(info_.apiMajor) + "." + std::to_string(info_.apiMinor) +
                      "; these checks are for 2.x";
        return load;
    }
    j_.Call("initialise (34)");
    if (!plugin_->Initialise()) {
        load.detail = "initialise (34) did not answer FF_SUCCESS";
        return load;
    }
    j_.Call("parameter queries (4, 5, 6, 15, 41, …)");
    plugin_->DescribeParameters(params_);
    std::string err;
    if (!fb_.Create(o_.width, o_.height, &err)) {
        load.detail = "the host cannot make its framebuffer: " + err;
        return load;
    }
    width_ = o_.width;
    height_ = o_.height;
    glObjects_ = true;
    // The input textures exist from the start, so that the leak count's baseline includes them.
    inputs_.resize(static_cast<std::size_t>(InputCount()));
    Image picture(o_.width, o_.height);
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        if (i == 0)
            RenderSyntheticPerformer(0.0, picture);
        else
            RenderSyntheticBackdrop(0.0, picture);
        inputs_[i].Upload(picture);
    }
    loaded = true;
    load.status = Status::Pass;
    load.detail = "'" + info_.name + "' (" + info_.id + "), FFGL " + std::to_string(info_.apiMajor) + "." +
                  std::to_string(info_.apiMinor) + ", " + kind + "; checked at " + std::to_string(o_.width) +
                  "x" + std::to_string(o_.height);
    return load;
}

void CheckHost::Close() {
    if (glObjects_) {
        fb_.Release();
        for (auto& t : inputs_) t.Release();
        glObjects_ = false;
    }
    if (plugin_->IsLoaded()) {
        j_.Call("deinitialise (2) and unload");
        // Unload() makes the deinitialise call only after a successful Load(); make it here.
        plugin_->Deinitialise();
        plugin_->Unload();
    }
}

std::unique_ptr<FFGLInstance> CheckHost::NewInstance(Findings& f) {
    const FFGLViewport vp{0, 0, static_cast<FFUInt32>(width_), static_cast<FFUInt32>(height_)};
    auto inst = Guarded(FF_INSTANTIATE_GL, "", [&] { return plugin_->Instantiate(vp); });
    if (!inst) {
        f.Add("instantiate (18) failed at " + std::to_string(width_) + "x" + std::to_string(height_));
        return nullptr;
    }
    live_.push_back(inst->Id());
    Guarded(FF_SET_HOSTINFO, "", [&] { return inst->SetHostInfo("zel-render --check", "1.0"); });
    Guarded(FF_CONNECT, "", [&] { return inst->Connect(); });
    return inst;
}

void CheckHost::DropInstance(std::unique_ptr<FFGLInstance>& inst) {
    if (!inst) return;
    live_.erase(std::remove(live_.begin(), live_.end(), inst->Id()), live_.end());
    Guarded(FF_DISCONNECT, "", [&] { return inst->Disconnect(); });
    Guarded(FF_DEINSTANTIATE_GL, "", [&] { return inst->Deinstantiate(); });
    inst.reset();
}

bool CheckHost::Set(FFGLInstance& inst, const ParamInfo& p, float v) {
    return Guarded(FF_SET_PARAMETER, ParamText(p, v), [&] { return inst.SetParameter(p.index, v); });
}

bool CheckHost::Resize(FFGLInstance* inst, int width, int height, Findings& f) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string err;
    if (!fb_.Create(width, height, &err)) {
        f.Add("the host cannot make its framebuffer at " + size + ": " + err);
        return false;
    }
    width_ = width;
    height_ = height;
    glViewport(0, 0, width, height);
    if (!inst) return true;
    const FFGLViewport vp{0, 0, static_cast<FFUInt32>(width), static_cast<FFUInt32>(height)};
    Guarded(FF_RESIZE, "to " + size, [&] { return inst->Resize(vp); });
    return true;
}

bool CheckHost::Draw(FFGLInstance& inst, int frame, bool withInputs, HostFramebuffer& target) {
    std::vector<Image> pictures;
    if (withInputs) {
        const double t = RenderSession::HostTime(frame, o_.fps);
        pictures.assign(inputs_.size(), Image(width_, height_));
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            if (i == 0)
                RenderSyntheticPerformer(t, pictures[i]);
            else
                RenderSyntheticBackdrop(t, pictures[i]);
        }
    }
    std::vector<const Image*> images;
    for (const Image& p : pictures) images.push_back(&p);
    return SendFrame(inst, frame, {o_.fps, o_.bpm}, images, inputs_, target, nullptr, &guard_);
}

void CheckHost::Guard::Before(FFUInt32 code, const std::string& what) {
    j_.Call(std::string(CallName(code)) + (what.empty() ? "" : " " + what) +
            (scene.empty() ? "" : " [" + scene + "]"));
    while (glGetError() != GL_NO_ERROR) {
    }
    before_ = GLStateSnapshot::Capture();
    // An item the host set again since the last call is the host's once more: what the plug-in
    // had left there is gone.
    if (haveAfter_)
        for (const GLStateChange& c : before_.Changes(after_)) left_.erase(c.item);
}

void CheckHost::Guard::After(FFUInt32 code) {
    std::vector<std::pair<std::string, std::string>> found;
    after_ = GLStateSnapshot::Capture();
    haveAfter_ = true;
    const std::string where = std::string("after ") + CallName(code) + ": ";
    for (const GLStateChange& c : after_.Changes(before_)) {
        const auto was = left_.find(c.item);
        if (was != left_.end() && c.to == was->second.hostValue) {
            left_.erase(was);
            continue;
        }
        const std::string hostValue = was != left_.end() ? was->second.hostValue : c.from;
        left_[c.item] = {hostValue, c.to};
        found.emplace_back(where + c.item, where + c.Text());
    }
    const GLenum err = glGetError();
    if (err != GL_NO_ERROR) {
        const std::string text = where + "GL error " + GLEnumName(err) + " left pending";
        found.emplace_back(text, text);
    }
    for (const auto& finding : found) {
        j_.Line("state", finding.first + "\t" + finding.second);
        if (keep) taken.push_back(finding);
    }
}

bool CheckHost::Frame(FFGLInstance& inst, int frame, Image& out) {
    const bool ok = Draw(inst, frame, true, fb_);
    out = fb_.Read();
    return ok;
}

}  // namespace zelhost

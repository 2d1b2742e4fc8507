// The checks' own small host: one freshly loaded plug-in, its host framebuffer and input
// textures, instances made and dropped as a host does, frames over the synthetic performer. Every
// plug-in call that may touch GL goes through Guarded, which writes it to the journal first and
// after it the GL state it left changed ("state" lines: what the gl-state check reports).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/check/CheckOptions.h"
#include "host/check/ChildJournal.h"
#include "host/check/Report.h"
#include "host/driver/FFGLHost.h"
#include "host/driver/HostTargets.h"
#include "host/driver/RenderSession.h"
#include "host/gl/GLState.h"
#include "host/media/Image.h"

namespace zelhost {

// The first check, made by opening the plug-in: it loads, answers its record, initialises.
constexpr const char* kLoadCheck = "load";

// "set parameter (8)", "process (17)", …: a host call as the journal and the findings name it.
const char* CallName(FFUInt32 code);

class CheckHost {
public:
    CheckHost(const std::string& path, const ConformanceOptions& o, Journal& j) : path_(path), o_(o), j_(j) {}
    ~CheckHost();

    // The load check; false when the rest cannot run. `uncheckable` is set when the file is no
    // plug-in at all (as opposed to a plug-in that fails its first calls).
    CheckResult Open(bool& loaded, bool& uncheckable);
    void Close();

    // Makes the call with the guard around it.
    template <typename F>
    auto Guarded(FFUInt32 code, const std::string& what, F&& call) -> decltype(call()) {
        guard_.Before(code, what);
        auto result = call();
        guard_.After(code);
        return result;
    }

    std::unique_ptr<FFGLInstance> NewInstance(Findings& f);
    void DropInstance(std::unique_ptr<FFGLInstance>& inst);
    bool Set(FFGLInstance& inst, const ParamInfo& p, float v);
    // A host's frame (SendFrame) into `target`, over the synthetic performer (and backdrop for a
    // mixer's second input) at the frame's host time, or with no input; every call guarded.
    bool Draw(FFGLInstance& inst, int frame, bool withInputs, HostFramebuffer& target);
    // Draw into the host framebuffer with inputs, read back.
    bool Frame(FFGLInstance& inst, int frame, Image& out);
    int InputCount() const { return info_.type == FF_MIXER ? 2 : info_.type == FF_EFFECT ? 1 : 0; }

    FFGLPlugin& Plugin() { return *plugin_; }
    const std::vector<ParamInfo>& Params() const { return params_; }
    const ConformanceOptions& Options() const { return o_; }
    Journal& Log() { return j_; }
    HostFramebuffer& Framebuffer() { return fb_; }

private:
    // The journal's "call" line before a call, its "state" lines after it.
    class Guard : public HostCallWatch {
    public:
        explicit Guard(Journal& j) : j_(j) {}
        void Before(FFUInt32 code, const std::string& what) override;
        void After(FFUInt32 code) override;

    private:
        Journal& j_;
        GLStateSnapshot before_;
    };

    std::string path_;
    ConformanceOptions o_;
    Journal& j_;
    Guard guard_{j_};
    // Held by pointer so that an exception in flight can leave the library loaded: its type
    // information and message may live in the plug-in's own code.
    std::unique_ptr<FFGLPlugin> plugin_ = std::make_unique<FFGLPlugin>();
    PluginInfoRecord info_;
    std::vector<ParamInfo> params_;
    HostFramebuffer fb_;
    std::vector<InputTexture> inputs_;
    std::vector<FFInstanceID> live_;  // instantiated and not yet deinstantiated
    bool glObjects_ = false;
};

// "0.5", "1e+06": a number as a finding or a journal line writes it.
std::string NumText(double v);

}  // namespace zelhost

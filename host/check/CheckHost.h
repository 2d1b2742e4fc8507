// The checks' own small host: one freshly loaded plug-in, its host framebuffer and input
// textures, instances made and dropped as a host does, frames over the synthetic performer. Every
// plug-in call that may touch GL goes through Guarded, which writes it to the journal first and
// after it the GL state it left changed ("state" lines: what the gl-state check reports).
#pragma once

#include <map>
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

    // Instantiate (18) at the output's size now, then host info (39) and connect (21).
    std::unique_ptr<FFGLInstance> NewInstance(Findings& f);
    void DropInstance(std::unique_ptr<FFGLInstance>& inst);
    bool Set(FFGLInstance& inst, const ParamInfo& p, float v);
    // A host's frame (SendFrame) into `target`, over the synthetic performer (and backdrop for a
    // mixer's second input) at the frame's host time, or with no input; every call guarded.
    bool Draw(FFGLInstance& inst, int frame, bool withInputs, HostFramebuffer& target);
    // Draw into the host framebuffer with inputs, read back.
    bool Frame(FFGLInstance& inst, int frame, Image& out);
    int InputCount() const { return info_.type == FF_MIXER ? 2 : info_.type == FF_EFFECT ? 1 : 0; }

    // The output changes size as a host's layer does: the host framebuffer is made again at the
    // new size and the viewport set to it, then resize (23) tells `inst` (when given) the new
    // viewport; the next frames and their inputs have the new size. The plug-in's answer is not
    // judged: a host draws on at the new size whatever it says. False (and a finding) when the
    // host cannot make its framebuffer.
    bool Resize(FFGLInstance* inst, int width, int height, Findings& f);
    int Width() const { return width_; }
    int Height() const { return height_; }

    // A few words the journal adds to every call until changed ("first made, first gone:
    // instance 2 of 3, frame 2, with 3 alive"), so that a crash or a hang says in what situation
    // it happened.
    void SetScene(const std::string& scene) { guard_.scene = scene; }
    // What the guarded calls since the last asking left changed or pending, as their "state"
    // lines say it (key, text); asking empties it. Kept only for a check that asks (KeepState).
    void KeepState(bool keep) { guard_.keep = keep; }
    std::vector<std::pair<std::string, std::string>> TakeState() {
        std::vector<std::pair<std::string, std::string>> taken;
        taken.swap(guard_.taken);
        return taken;
    }

    FFGLPlugin& Plugin() { return *plugin_; }
    const std::vector<ParamInfo>& Params() const { return params_; }
    const ConformanceOptions& Options() const { return o_; }
    Journal& Log() { return j_; }
    HostFramebuffer& Framebuffer() { return fb_; }

private:
    // The journal's "call" line before a call, its "state" lines after it: every state item the
    // call changed (GL enums by name) and a GL error it left pending, keyed by call and item so
    // that a fault repeated every frame counts as one finding. A change that puts back the host's
    // value of an item the plug-in was already blamed for leaving changed (it deletes the vertex
    // array it left bound) is its cleanup, not a second fault.
    class Guard : public HostCallWatch {
    public:
        explicit Guard(Journal& j) : j_(j) {}
        void Before(FFUInt32 code, const std::string& what) override;
        void After(FFUInt32 code) override;

        std::string scene;
        bool keep = false;
        std::vector<std::pair<std::string, std::string>> taken;

    private:
        struct Left {
            std::string hostValue, leftValue;
        };
        Journal& j_;
        GLStateSnapshot before_, after_;
        bool haveAfter_ = false;
        std::map<std::string, Left> left_;  // by item: what a call left changed and the host's value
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
    int width_ = 0, height_ = 0;  // the output's size now
    std::vector<InputTexture> inputs_;
    std::vector<FFInstanceID> live_;  // instantiated and not yet deinstantiated
    bool glObjects_ = false;
};

// "0.5", "1e+06": a number as a finding or a journal line writes it.
std::string NumText(double v);
// A parameter's value as a finding names it: the number, and an option's label after it
// ("7 (Gas Fire)").
std::string ValueText(const ParamInfo& p, float v);

}  // namespace zelhost

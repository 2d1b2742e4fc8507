// One plug-in instance (effect, source or mixer) driven headless, frame by frame, the way a live-video host
// drives it.
//
//   RenderSession s;
//   s.Open("build/ZelRyndel.so");            // load, 0, 34, global parameter queries
//   s.SetValue(index, value);                // any time; sent with code 8 once instantiated
//   s.Start({1280, 720, 30.0});              // EGL context, host FBO, 18, 39, 21, every value
//   s.RenderFrame(0, &inputImage, out);      // 20, 38, bind FBO + viewport, 17, 46, read back
//   s.Close();                               // 22, 19, GL objects, 2, unload
//
// Host time is frame / fps, the beat is a steady tempo with the bar phase derived from that
// time, so a render is repeatable frame for frame.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/driver/FFGLHost.h"
#include "host/driver/HostTargets.h"
#include "host/driver/ParamValues.h"
#include "host/gl/GLContext.h"
#include "host/media/Image.h"

namespace zelhost {

struct SessionOptions {
    int width = 1280;
    int height = 720;
    double fps = 30.0;
    float bpm = 120.0f;
    bool hardwarePadding = false;  // input in the corner of a power-of-two texture
    // Render in the GL context already current on this thread (a test fixture's) instead of
    // creating one; the session then never destroys it.
    bool useCurrentContext = false;
    // What code 39 tells the plug-in about its host.
    const char* hostName = "zel-render";
};

// Sees each call a frame makes, before and after it: the checker writes it to its journal and
// compares the GL state around it. The render and the preview watch nothing.
class HostCallWatch {
public:
    virtual ~HostCallWatch() = default;
    // `what` says more than the code: the time sent, the frame processed.
    virtual void Before(FFUInt32 code, const std::string& what) = 0;
    virtual void After(FFUInt32 code) = 0;
};

// The frame's host time and beat: frame / fps seconds, the bar phase at that time and tempo.
struct FrameClock {
    double fps = 30.0;
    float bpm = 120.0f;
};

// One frame as a host sends it: set time (20) and beat (38), the images uploaded into `textures`
// (one each, made by the caller; a null image ends the list; none: a frame without input),
// `target` bound and cleared, process (17), `target` unbound, and after a frame that succeeded
// the parameter events taken (46). False (and `error`) when an upload or the frame failed.
bool SendFrame(FFGLInstance& instance, int frame, const FrameClock& clock,
               const std::vector<const Image*>& images, std::vector<InputTexture>& textures,
               HostFramebuffer& target, std::string* error, HostCallWatch* watch = nullptr);

class RenderSession {
public:
    RenderSession() = default;
    ~RenderSession();  // Close()
    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;

    bool Open(const std::string& pluginPath);
    bool Start(const SessionOptions& options);
    // Stores the value for the parameter; once started also sends it (code 8). False when the
    // plug-in refuses it.
    bool SetValue(FFUInt32 index, const ResolvedValue& value);
    // Renders frame `frame` with the given input (null: a frame without input) into `out`
    // (premultiplied RGBA, top-down).
    bool RenderFrame(int frame, const Image* input, Image& out);
    // The same with every input a mixer takes (a mixer: two; none: a frame without input).
    bool RenderFrame(int frame, const std::vector<const Image*>& inputs, Image& out);
    // How many inputs the plug-in takes: 1 for an effect, 2 for a mixer, 0 for a source.
    int InputCount() const;
    // Renders frame `frame` with up to two inputs into the session's framebuffer and leaves it
    // there (OutputTexture()), for a host that shows the frame instead of reading it back.
    bool DrawFrame(int frame, const std::vector<const Image*>& inputs);
    // The colour texture the last frame was drawn into (RGBA8, bottom-up); 0 before Start().
    FFUInt32 OutputTexture() const { return framebuffer_.Texture(); }
    // The last frame drawn, premultiplied RGBA, top-down.
    Image ReadOutput() const { return framebuffer_.Read(); }
    void Close();  // safe to call twice

    const std::vector<ParamInfo>& Parameters() const { return params_; }
    // The value stored for each parameter, in index order (what Start() sends).
    const std::vector<ResolvedValue>& Values() const { return values_; }
    const PluginInfoRecord& Info() const { return info_; }
    const SessionOptions& Options() const { return options_; }
    FFGLPlugin& Plugin() { return plugin_; }
    FFGLInstance* Instance() { return instance_.get(); }
    HostGLContext& Context() { return context_; }
    const std::string& Error() const { return error_; }

    // Seconds of host time for a frame, and the bar phase (4 beats to the bar) at that time.
    static double HostTime(int frame, double fps) { return fps > 0.0 ? frame / fps : 0.0; }
    static float BarPhase(double seconds, float bpm);

private:
    bool Send(FFUInt32 index);

    FFGLPlugin plugin_;
    PluginInfoRecord info_;
    std::vector<ParamInfo> params_;
    std::vector<ResolvedValue> values_;
    SessionOptions options_;
    HostGLContext context_;
    std::unique_ptr<FFGLInstance> instance_;
    HostFramebuffer framebuffer_;
    std::vector<InputTexture> inputs_;  // one per input, made on first use
    bool connected_ = false;
    bool glReady_ = false;  // a context is current for our objects
    std::string error_;
};

}  // namespace zelhost

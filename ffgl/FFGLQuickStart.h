// Quick-start layer of our FFGL stand-in: parameter objects, the fragment-text assembly, the
// per-frame sequence with the instance clock, and the effect base.
//
// An effect derives from ffglqs::Effect, adds its parameters in its constructor, hands its
// fragment text to SetFragmentShader() and replaces the hooks it needs:
//   Init()    after the effect program is compiled and the screen quad exists (GL init);
//   Update()  each frame before Render();
//   Render()  each frame, with the effect program bound and all uniforms uploaded;
//   Clean()   during GL de-initialisation, after the program and the quad are released.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ffgl/FFGLExtensions.h"
#include "ffgl/FFGLPluginSDK.h"

namespace ffglqs {

class Param {
public:
    virtual ~Param() = default;
    const std::string& GetName() const { return name_; }
    FFUInt32 GetType() const { return type_; }
    float GetValue() const { return value_; }
    // Stores the host's value under the kind's rules (option lists fall back to 0 for an
    // out-of-range index).
    virtual void SetValue(float value) { value_ = value; }
    virtual bool IsTrigger() const { return false; }

protected:
    Param(std::string name, FFUInt32 type, float value)
        : value_(value), name_(std::move(name)), type_(type) {}
    float value_;

private:
    std::string name_;
    FFUInt32 type_;
};

// A slider: a float in the parameter's own units between min and max.
class ParamRange : public Param {
public:
    struct Range {
        float min, max;
    };
    static std::shared_ptr<ParamRange> Create(std::string name, float defaultValue, Range range);
    Range GetRange() const { return range_; }
    float GetDefault() const { return default_; }

    ParamRange(std::string name, float defaultValue, Range range);

private:
    Range range_;
    float default_;
};

// An option list: the value is the zero-based index of the chosen label, as a float.
class ParamOption : public Param {
public:
    static std::shared_ptr<ParamOption> Create(std::string name, std::vector<std::string> labels,
                                               unsigned defaultIndex);
    const std::vector<std::string>& GetLabels() const { return labels_; }
    unsigned GetDefaultIndex() const { return defaultIndex_; }
    void SetValue(float value) override;  // integer part >= label count stores 0

    ParamOption(std::string name, std::vector<std::string> labels, unsigned defaultIndex);

private:
    std::vector<std::string> labels_;
    unsigned defaultIndex_;
};

// The clock sources of the instance clock; replaceable so tests inject time without sleeping.
struct ClockSources {
    std::function<std::int64_t()> wallNanoseconds;  // system real-time clock
    std::function<bool()> hostTimeMode;             // FX_DEMO_CLOCK present (read once per process)
};
ClockSources& GetClockSources();
void ResetClockSources();

// The instance clock behind `time`, `deltaTime` and `frame`. It starts at construction; Advance()
// runs once per processed frame. With the host-time switch on it follows the host's time modulo
// 4096 s (deltaTime clamped to 0..0.25 s); otherwise it follows the system real-time clock.
class InstanceClock {
public:
    InstanceClock();
    void Advance(double hostTime);
    float Time() const { return time_; }
    float DeltaTime() const { return deltaTime_; }
    int Frame() const { return frame_; }

private:
    float time_ = 0.0f, deltaTime_ = 0.0f, previousTime_ = 0.0f;
    int frame_ = 0;
    std::int64_t constructionNs_ = 0;
};

class Plugin : public CFFGLPlugin {
public:
    Plugin();
    ~Plugin() override;

    // CFFGLPlugin
    FFResult SetFloatParameter(FFUInt32 index, float value) override;
    bool GetFloatParameter(FFUInt32 index, float& value) const override;
    FFResult SetTextParameter(FFUInt32 index, const char* text) override;
    const char* GetTextParameter(FFUInt32 index) const override;
    const char* GetParameterDisplay(FFUInt32 index) override;
    FFResult InitGL(const FFGLViewport* viewport) override;
    FFResult ProcessOpenGL(FFGLProcessGL* frame) override;
    FFResult DeInitGL() override;

    // One frame after the clock advanced: `shader` bound (the host's program comes back after it),
    // the frame's uniforms uploaded into it, Update(), Render(). An effect that chooses the program
    // it draws with, and keeps account of the frame's GL state itself, replaces it.
    virtual FFResult ProcessFrame(FFGLProcessGL* frame);

    // Hooks.
    virtual FFResult Init() { return FF_SUCCESS; }
    virtual void Update() {}
    virtual FFResult Render(FFGLProcessGL* frame) = 0;
    virtual void Clean() {}

    // Parameters in list order (the FFGL index).
    std::shared_ptr<Param> GetParam(FFUInt32 index) const;
    // First parameter whose name equals `name` exactly (case-sensitive), or nullptr.
    std::shared_ptr<Param> GetParam(const std::string& name) const;
    const std::vector<std::shared_ptr<Param>>& GetParams() const { return params_; }

    // The fragment text as handed over by the effect, and the full text compiled at GL init
    // (header + effect inputs + one uniform per parameter + fragment text).
    const std::string& GetFragmentShaderText() const { return fragmentText_; }
    std::string BuildFragmentText() const;
    // The same header and uniforms in front of another fragment text: a further build of the
    // effect program (a variant) that takes exactly the uniforms `shader` takes.
    std::string BuildFragmentText(const std::string& fragmentText) const;
    virtual std::string GetVertexShaderText() const;
    // The fragment text (without header) InitGL compiles as `shader`; GetFragmentShaderText() here.
    virtual std::string FragmentTextForInit(const FFGLViewport& /*viewport*/) { return fragmentText_; }

    // Uploads the frame's standard uniforms (time, deltaTime, frame, resolution, bpm, phase) and
    // every parameter's value into `program`, which must be bound. ProcessOpenGL does this for
    // `shader` before Render(); a subclass drawing with another build of the effect program calls
    // it for that one.
    void UploadFrameUniforms(const ffglex::FFGLShader& program) const;

    // Instance clock, as uploaded in the last frame.
    float GetTime() const { return clock_.Time(); }
    float GetDeltaTime() const { return clock_.DeltaTime(); }
    int GetFrame() const { return clock_.Frame(); }

protected:
    void AddParam(std::shared_ptr<Param> param);
    void SetParamDisplayName(FFUInt32 index, const std::string& text, bool notifyHost);
    void SetFragmentShader(std::string text) { fragmentText_ = std::move(text); }
    // Text appended to the fragment header by subclasses (the effect base adds its inputs).
    void AppendHeader(const std::string& text) { headerExtra_ += text; }

    ffglex::FFGLShader shader;
    ffglex::FFGLScreenQuad quad;

private:
    std::vector<std::shared_ptr<Param>> params_;
    std::string fragmentText_;
    std::string headerExtra_;
    std::string displayBuffer_;
    InstanceClock clock_;
};

// Effect base: one input, the `i_uv` vertex stage with `maxUV`, and `inputTexture`.
class Effect : public Plugin {
public:
    Effect();
    std::string GetVertexShaderText() const override;
};

}  // namespace ffglqs

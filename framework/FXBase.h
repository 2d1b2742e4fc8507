// FXBase: the base class of every effect built on the framework, and its frame driver.
//
// An effect derives from FXBase, adds its own parameters in its constructor and calls
// FinishEffect() last; FinishEffect appends the framework's parameters (the table in Params.h) and
// hands the assembled fragment program to the SDK. FXBase then replaces three SDK hooks:
//   Init()   -> InitFramework():    GL initialisation of every stage;
//   Render() -> RenderFrame():      the frame driver, once per host frame;
//   Clean()  -> ReleaseFramework(): every stage releases the GL objects it made.
//
// A frame runs through five stages, each a unit under framework/stages/ that owns its programs,
// targets, warm-up countdowns, compile latches and timer slot:
//   input    stabilises the input's alpha and updates the reveal history (when wanted)
//   field    the mask field (downsample, two blurs, temporal stabiliser) and the motion field
//   physics  the body's velocity and the inertial spring, and for big outputs the inertia low-pass
//   deliver  chooses where the main pass draws, and afterwards blits or runs the debris passes
//   main     the effect program with every field bound
// They share one FrameContext: what the driver derives first (sizes, parameters, the intervals)
// and what each stage adds for those after it. Every pass goes through RunPass() (OffscreenPass.h).
// The driver leaves the host's framebuffer bindings, viewport and program as it found them and
// changes no GL capability: passes rely on blending and depth testing being off, as the host calls
// us.
//
// Programs. Where the context compiles in the background (GL_KHR_parallel_shader_compile), GL
// initialisation starts every program an instance can need (each effect program build it can
// select, the reveal and blit passes, every debris program) without waiting, and frames only
// poll them: until a build's link has completed the all-in-one effect program draws in its place
// (the same picture). The debris and reveal programs have no stand-in; a frame that needs one the
// driver has not finished waits for it. Without the extension programs are compiled on first need
// inside the frame that needs them. Either way a failed compile is latched until the next GL
// initialisation, and CompileWaits() counts the compiles and links frames waited for.
//
// Targets are created by the first frame that needs them. GL objects are released only in
// ReleaseFramework() (pending programs too), never in the destructor.
#pragma once

#include <string>

#include "ffgl/FFGLQuickStart.h"
#include "framework/FrameContext.h"
#include "framework/Params.h"
#include "framework/PerfMonitor.h"
#include "framework/ProgramAssembly.h"
#include "framework/gpu/OffscreenPass.h"
#include "framework/math/FrameMath.h"
#include "framework/stages/DeliverStage.h"
#include "framework/stages/FieldStage.h"
#include "framework/stages/InputStage.h"
#include "framework/stages/MainPassStage.h"
#include "framework/stages/PhysicsStage.h"

class FXBase : public ffglqs::Effect {
public:
    // Slot of the all-in-one effect program (every feature compiled in, each chosen per pixel by
    // its parameter's uniform), next to the ProgramVariant indices. It draws every parameter set,
    // so it stands in for any build that is missing or failed to compile.
    static constexpr int kAllInOneProgram = framework::MainPassStage::kAllInOneProgram;

    using Destination = framework::Destination;
    using Options = fx::EffectOptions;

    // What the last successful frame derived; for tests and diagnostics.
    struct FrameFacts {
        float maxUV[2] = {0.0f, 0.0f};
        GLint hostViewport[4] = {0, 0, 0, 0};
        float scale = 1.0f;
        framework::Size renderSize;
        framework::Size fieldSize;
        bool inertiaPrePass = false;
        bool stabilised = false;
        bool revealPass = false;
        GLuint workingInput = 0;
        float beatClock = 0.0f;
        Destination destination = Destination::None;
        int mainProgramWanted = -1;  // the program slot this frame's parameters select
        int mainProgramUsed = -1;    // the slot that drew (differs only after a failed compile)
    };

    FXBase();
    ~FXBase() override;

    // SDK hooks. The frame binds no program of the SDK's and uploads its uniforms into the program
    // that draws (the main pass), through the frame's own account of the GL state.
    FFResult ProcessFrame(FFGLProcessGL* frame) override {
        Update();
        return RenderFrame(frame);
    }
    FFResult Init() override { return InitFramework(); }
    FFResult Render(FFGLProcessGL* frame) override { return RenderFrame(frame); }
    void Clean() override { ReleaseFramework(); }

    // The SDK compiles the text returned here as `shader` at GL initialisation: the build the
    // first frames most likely want (the parameter values now, the stored viewport as the size).
    std::string FragmentTextForInit(const FFGLViewport& viewport) override;
    // When that build does not compile, GL initialisation is tried once more with the all-in-one
    // program, which draws every frame: a build that fails must not cost the host its effect.
    FFResult InitGL(const FFGLViewport* viewport) override;

    FFResult InitFramework();
    FFResult RenderFrame(FFGLProcessGL* frame);
    void ReleaseFramework();

    const Options& GetOptions() const { return options_; }
    const FrameFacts& GetLastFrame() const { return facts_; }
    // The stages, for tests and diagnostics.
    const framework::InputStage& Input() const { return input_; }
    const framework::FieldStage& Field() const { return field_; }
    const framework::PhysicsStage& Physics() const { return physics_; }
    framework::PhysicsStage& Physics() { return physics_; }  // tests: skipping switched off
    const framework::MainPassStage& MainPass() const { return main_; }
    const framework::DeliverStage& Deliver() const { return deliver_; }
    framework::DeliverStage& Deliver() { return deliver_; }
    // Compiles and links frame calls waited for since load (any program, the debris ones too).
    long CompileWaits() const { return compileWaits_; }
    // This GL initialisation started the programs in the background.
    bool BackgroundCompile() const { return backgroundCompile_; }
    // The instance's performance monitor; a test may replace it with one in a world of its own.
    framework::PerfMonitor& Perf() { return perf_; }

    // Current value of the parameter of exactly this name, or the fallback when there is none.
    float ParamValue(const char* name, float fallback) const;

protected:
    // Hooks for derived effects, empty here.
    virtual void OnBeforeMainDraw() {}  // main pass: program, textures and uniforms set, before the draw
    virtual void OnAfterMainDraw() {}   // main pass: right after the draw, textures still bound
    virtual void OnFieldsReady() {}     // fields done, host viewport restored, before the main pass

    // Appends the framework's parameters, sets every display name, records the options and hands
    // the assembled program text to the SDK. Call last in the effect's constructor.
    void FinishEffect(const std::string& effectSource, bool make3D, int autoMaterial, int maskPreset);

    // The render scale of the main pass (RenderScale.h's rule on "Render_Scale"); virtual so a
    // test effect can pin it.
    virtual float renderScaleFactor(int hostWidth, int hostHeight);
    // The effect program build this frame's parameters select: a ProgramVariant index, or
    // kAllInOneProgram. Mirrors, on the CPU and with the same float values the SDK uploads, the
    // per-pixel tests that guard each switched block, so the build picked draws exactly what the
    // all-in-one program draws. Virtual so a caller can pin the all-in-one program.
    virtual int MainProgramSlotFor(bool inertiaBound) const;

private:
    // Input, sizes, scale and parameters; false: the frame answers FF_FAIL.
    bool BeginFrame(FFGLProcessGL* frame, framework::FrameContext& fc);
    void EndFrame(const framework::FrameContext& fc);

    Options options_;
    FrameFacts facts_;
    framework::MainPassStage main_;
    framework::InputStage input_{options_};
    framework::FieldStage field_{options_};
    framework::PhysicsStage physics_{options_};
    framework::DeliverStage deliver_{options_};
    // In the order GL initialisation starts their programs (the effect program's first: its
    // stand-in is the one program GL initialisation waits for); release runs the same list.
    framework::Stage* const stages_[5] = {&main_, &input_, &field_, &physics_, &deliver_};

    framework::BeatClock beat_;
    framework::PerfMonitor perf_;
    // For the analysis taps that land on texel centres (see CentredSampler).
    framework::CentredSampler centred_;
    long compileWaits_ = 0;
    bool backgroundCompile_ = false;
    bool initWithAllInOne_ = false;
};

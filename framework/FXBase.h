// FXBase: the base class of every effect built on the framework, and its frame driver.
//
// An effect derives from FXBase, adds its own parameters in its constructor and calls
// FinishEffect() last; FinishEffect appends the framework's parameters and hands the assembled
// fragment program to the SDK. FXBase then replaces three SDK hooks:
//   Init()   -> InitFramework():    compiles the framework's pass programs (GL initialisation);
//   Render() -> RenderFrame():      the frame driver, once per host frame;
//   Clean()  -> ReleaseFramework(): deletes every GL object the framework made.
//
// One frame: derive the field size (480 x h from the stored viewport's aspect, its longer side at
// most 2048) and the render size (host viewport x render scale); optionally stabilise the input's
// alpha and update the reveal history; build the mask field (downsample, two blurs, temporal
// stabiliser); update the motion field; run the body physics (the tracked signal's differences,
// then one pass writing both halves of the state) and, for big outputs, the inertia low-pass; then
// the main pass (the effect program with every field bound) into the host's framebuffer, or into a
// shared reduced-size scale target that is blitted up, or into the debris capture target.
//
// RenderFrame() (FXBase.cpp) is the list of stages; each stage's method sits with the targets and
// programs it owns in a file of its own under framework/stages/. Every pass goes through RunPass()
// (OffscreenPass.h). The driver leaves the host's framebuffer bindings, viewport and program as it
// found them and changes no GL capability: passes rely on blending and depth testing being off, as
// the host calls us.
//
// Programs. Where the context compiles in the background (GL_KHR_parallel_shader_compile), GL
// initialisation starts every program an instance can need (each effect program build it can
// select, the reveal and blit passes, every debris program) without waiting, and frames only
// poll them: until a build's link has completed the all-in-one effect program draws in its place
// (the same picture). The debris and reveal programs have no stand-in; a frame that needs one the
// driver has not finished waits for it. Without the extension programs are compiled on first need
// inside the frame that needs them. Either way a failed compile is latched until the next GL
// initialisation, and FrameState::compileWaits counts the compiles and links frames waited for.
//
// Targets are created by the first frame that needs them. GL objects are released only in
// ReleaseFramework() (pending programs too), never in the destructor.
#pragma once

#include <string>
#include <vector>

#include "ffgl/FFGLQuickStart.h"
#include "framework/PerfMonitor.h"
#include "framework/ProgramAssembly.h"
#include "framework/debris/DebrisSystem.h"
#include "framework/gpu/OffscreenPass.h"
#include "framework/gpu/RenderTarget.h"
#include "framework/gpu/SharedTargetPool.h"
#include "framework/math/FrameMath.h"

class FXBase : public ffglqs::Effect {
public:
    // Pass timer slots, in frame order.
    enum TimerSlot {
        kSlotStab = 0,
        kSlotFields,
        kSlotHist,
        kSlotPre,
        kSlotState,
        kSlotMain,
        kSlotBlit,
        kSlotDebris
    };

    // Slot of the all-in-one effect program (every feature compiled in, each chosen per pixel by
    // its parameter's uniform), next to the ProgramVariant indices. It draws every parameter set,
    // so it stands in for any build that is missing or failed to compile.
    static constexpr int kAllInOneProgram = fx::ProgramVariant::kCount;

    // Where the main pass drew in the last frame.
    enum class Destination { None, DebrisCapture, ScaleTarget, Host };

    // Options fixed by FinishEffect during construction.
    struct Options {
        bool motionGroup = false;     // the framework appended its four motion parameters
        bool genericInertia = false;  // the effect source mentions neither "bodyVel" nor "inertia"
        bool make3D = false;          // "Studio_3D" exists and the wrapper applies make3DPM
        int autoMaterial = 0;         // debris preset for "Material" = "Auto", 0..9
    };

    // Per-instance targets. A pair's newest result is pair.Newest() (its index after the flip).
    struct Targets {
        framework::RenderTarget fieldRaw, fieldScratch;
        framework::TargetPair maskPair;
        framework::TargetPair motionPair;     // only with the motion group
        framework::DualTarget maskMotion[2];  // fieldRaw and motionPair[k], written by one pass
        framework::TargetPair physPair;
        framework::TargetPair physVPair;        // shares physPair's index
        framework::DualTarget physBoth[2];      // physPair[k] and physVPair[k] written by one pass
        framework::RenderTarget physSignal;     // tracked signal's differences, field + padding (RGBA32F)
        framework::RenderTarget inertiaTarget;  // only with generic inertia
        framework::TargetPair stabPair;
        framework::TargetPair revealPair;
        framework::RenderTarget revealChange;  // the change test per point, stab size
        framework::DualTarget stabChange[2];   // stabPair[k] and revealChange, written by one pass
        framework::SharedTargetSlot scaleSlot;
        framework::SharedTargetSlot captureSlot;
    };

    // Frame state carried between frames.
    struct FrameState {
        bool stabActive = false;
        bool revealActive = false;
        int stabWarm = 2, fieldWarm = 2, revealWarm = 2;
        int motionWarm = 2, physWarm = 2;
        framework::Size fieldSize;        // size the field targets were last created for
        framework::Size stabSize;         // size stabPair was last created for
        framework::Size scaleTargetSize;  // 0 when no scale target is in use
        framework::FrameInterval interval;
        framework::BeatClock beat;
        bool revealCompileFailed = false;
        bool blitCompileFailed = false;
        int mainProgramCompiles = 0;  // effect programs compiled by the frame driver since load
        // Compiles and links frame calls waited for since load (any program, the debris ones too).
        long compileWaits = 0;
        bool backgroundCompile = false;  // this GL initialisation started the programs in the background
    };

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

    // SDK hooks.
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
    bool AllocateFieldTargets(int width, int height);

    const Options& GetOptions() const { return options_; }
    const debris::DebrisSystem& GetDebris() const { return debris_; }
    debris::DebrisSystem& GetDebris() { return debris_; }  // tests: planted pieces, substituted texts
    const Targets& GetTargets() const { return targets_; }
    const FrameState& GetFrameState() const { return state_; }
    const FrameFacts& GetLastFrame() const { return facts_; }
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
    // What the stages of one frame share: derived in BeginFrame, extended by later stages.
    struct FrameContext {
        GLuint hostInput = 0;
        GLuint workingInput = 0;   // the host's input, or the stabilised input once it exists
        framework::Size hardware;  // the input texture's allocated size
        float maxU = 0.0f, maxV = 0.0f;
        framework::Size field;
        float texelX = 0.0f, texelY = 0.0f;
        float maskMode = 0.0f, scope = 1.0f, lumaKey = 0.0f, edgeSmooth = 0.0f;
        GLint hostVp[4] = {0, 0, 0, 0};
        float scale = 1.0f;
        framework::Size render;
        bool prePass = false;
        bool inertiaBound = false;
        float dtPrev = 0.0f;
        const framework::RenderTarget* mainTarget = nullptr;  // null: the host's framebuffer
        Destination destination = Destination::None;
    };

    // The stages of RenderFrame, in order.
    bool BeginFrame(FFGLProcessGL* frame, FrameContext& fc);  // input, sizes, scale; false: FF_FAIL
    void StabiliseInput(FrameContext& fc);                    // and the reveal history
    void BuildMaskField(const FrameContext& fc);
    void RunPhysics(FrameContext& fc);  // frame interval, both physics stages, inertia low-pass
    void ChooseDestination(FrameContext& fc);
    void RunMainPass(const FrameContext& fc);
    void Deliver(const FrameContext& fc);  // the scale blit or the debris passes

    void ReleasePrograms();
    void StartBackgroundPrograms();  // GL initialisation, with background compilation only
    // Every frame: concludes the started programs without a stand-in (reveal, blit, debris) whose
    // link has completed, so the frame that first needs one finds it ready.
    void PollBackgroundPrograms();
    bool ProgramSlotReachable(int slot) const;  // some parameter set selects this build
    bool RevealWanted() const;  // "Motion_Mode" is "Motion" with a "Motion" amount above 0.001
    const ffglex::FFGLShader& MainProgram(int slot);  // compiles on first need; falls back on failure
    std::string MainProgramText(int slot) const;
    bool EnsureRevealPrograms();
    void RunStabilisation(GLuint hostInput, framework::Size hardware, framework::Size stab, float amin,
                          bool reveal, float dtPrev, GLuint& workingInput);
    bool EnsureBlitProgram();
    // Debris (DeliverStage.cpp): PrepareDebris answers whether debris runs this frame (the main
    // pass then draws into the capture target); RunDebris draws the final frame into the host's
    // framebuffer.
    bool PrepareDebris(int width, int height);
    void RunDebris();

    Options options_;
    Targets targets_;
    debris::DebrisSystem debris_;  // its own programs and targets; the capture slot is in targets_
    FrameState state_;
    FrameFacts facts_;
    framework::PerfMonitor perf_;

    ffglex::FFGLShader maskDownsample_, fieldBlur_, maskMotion_, physicsSignal_, physics_, stabilize_,
        fieldStab_, inertia_;
    ffglex::FFGLShader stabiliseReveal_, revealCount_, blit_;
    // For the analysis taps that land on texel centres (see CentredSampler); Centred() is 0, the
    // texture's own filtering, when the sampler could not be made.
    framework::CentredSampler centred_;
    GLuint Centred() const { return centred_.Name(); }

    // The effect program in its builds: one slot per ProgramVariant index and the all-in-one
    // program last. Compiled on first need, kept until GL de-initialisation; a failed compile is
    // latched per slot until then. The slot the SDK compiled as `shader` stays empty here.
    struct MainProgramSlot {
        ffglex::FFGLShader program;
        bool failed = false;
    };
    MainProgramSlot mainPrograms_[kAllInOneProgram + 1];
    int sdkProgramSlot_ = kAllInOneProgram;
    bool initWithAllInOne_ = false;
    std::string effectSource_;  // as handed to FinishEffect; empty: `shader` is the only build
};

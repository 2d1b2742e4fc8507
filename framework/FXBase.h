// FXBase: the base class of every effect built on the framework, and its frame driver.
//
// An effect derives from FXBase, adds its own parameters in its constructor and calls
// FinishEffect() last; FinishEffect appends the framework's parameters and hands the assembled
// fragment program to the SDK. FXBase then replaces three SDK hooks:
//   Init()   -> InitFramework():    compiles the framework's pass programs (GL initialisation);
//   Render() -> RenderFrame():      the frame driver, once per host frame;
//   Clean()  -> ReleaseFramework(): deletes every GL object the framework made.
//
// One frame: derive the field size (480 x h, from the stored viewport) and the render size (host
// viewport x render scale); optionally stabilise the input's alpha and update the reveal history;
// build the mask field (downsample, two blurs, temporal stabiliser); update the motion field; run
// the two physics stages and, for big outputs, the inertia low-pass; then the main pass (the
// effect program with every field bound) into the host's framebuffer, or into a shared
// reduced-size scale target that is blitted up, or into the debris capture target.
//
// Every pass goes through RunPass() (OffscreenPass.h). The driver leaves the host's framebuffer
// bindings, viewport and program as it found them and changes no GL capability: passes rely on
// blending and depth testing being off, as the host calls us.
//
// GL objects are created lazily by the first frame (targets) or on first need (reveal and blit
// programs; a failed compile is latched until the next GL initialisation) and released only in
// ReleaseFramework(), never in the destructor.
#pragma once

#include <string>
#include <vector>

#include "framework/debris/DebrisSystem.h"
#include "ffgl/FFGLQuickStart.h"
#include "framework/math/FrameMath.h"
#include "framework/gpu/OffscreenPass.h"
#include "framework/PerfMonitor.h"
#include "framework/ProgramAssembly.h"
#include "framework/gpu/RenderTarget.h"
#include "framework/gpu/SharedTargetPool.h"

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

    // Which implementation of each sped-up part of the frame runs. Reference is the earlier one,
    // kept so tests and the benchmark can render both in one build and compare: the all-in-one
    // effect program, the two physics stages as two passes over the full 5x5 window, the reveal
    // count testing each neighbour's change itself. Current builds the effect program per set of
    // features in use, runs the physics in one pass over a precomputed signal and stores the
    // change test once per point. No host can reach this: it is set by code linked with the
    // framework (tests, the benchmark, a test build of the plug-in).
    struct FramePath {
        bool programVariants = true;
        bool physicsOnePass = true;
        bool revealChangeOnce = true;
        // The one-pass physics window reads a precomputed signal field (one tap per window point
        // instead of six). Off in Current: its rounding differs from the window's by one step of
        // the half-float fields now and then, and the spring carries that into the picture beyond
        // one step per channel. Kept for measurement.
        bool physicsSignal = false;
        static constexpr FramePath Current() { return {}; }
        static constexpr FramePath Reference() { return {false, false, false, false}; }
    };
    // The path of instances constructed from now on (the default default is Current).
    static void SetDefaultFramePath(FramePath path);
    void SetFramePath(FramePath path) { path_ = path; }
    FramePath GetFramePath() const { return path_; }

    // Slot of the effect program built for every frame, next to the ProgramVariant indices.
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
        framework::TargetPair motionPair;  // only with the motion group
        framework::TargetPair physPair;
        framework::TargetPair physVPair;        // shares physPair's index
        framework::DualTarget physBoth[2];      // physPair[k] and physVPair[k] written by one pass
        framework::RenderTarget physSignal;     // tracked signal's differences, per field texel
        framework::RenderTarget inertiaTarget;  // only with generic inertia
        framework::TargetPair stabPair;
        framework::TargetPair revealPair;
        framework::RenderTarget revealChange;  // the change test per point, stab size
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
    debris::DebrisSystem& GetDebris() { return debris_; }  // tests and benchmarks: the drawing loop switch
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

    // Render scale and measurement call points (FrameHooks.cpp). The scale is virtual so a test
    // effect can pin it.
    virtual float renderScaleFactor(int hostWidth, int hostHeight);
    void perfBeginFrame();
    void passTimerStart(int slot);
    void passTimerEndFrame();
    void perfEndFrame(int hostWidth, int hostHeight, float scale);

    // Debris call points (DebrisHooks.cpp): prepareDebris answers whether debris runs this frame
    // (the main pass then draws into the capture target); runDebris draws the final frame into
    // the host's framebuffer.
    bool prepareDebris(int width, int height);
    void runDebris();
    void releaseDebris();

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
    void UpdateMotionField(const FrameContext& fc);
    void RunPhysics(FrameContext& fc);  // frame interval, both physics stages, inertia low-pass
    void ChooseDestination(FrameContext& fc);
    void RunMainPass(const FrameContext& fc);
    void Deliver(const FrameContext& fc);  // the scale blit or the debris passes

    void ReleasePrograms();
    int MainProgramSlotFor(bool inertiaBound) const;
    const ffglex::FFGLShader& MainProgram(int slot);  // compiles on first need; falls back on failure
    std::string MainProgramText(int slot) const;
    bool RunPhysicsReference(const FrameContext& fc, float dt, float inertiaAmount);
    bool RunPhysicsOnePass(const FrameContext& fc, float dt, float inertiaAmount);
    bool EnsureRevealPrograms();
    void RunStabilisation(GLuint hostInput, framework::Size stab, float amin, bool reveal, float dtPrev,
                          GLuint& workingInput);
    bool EnsureBlitProgram();

    Options options_;
    Targets targets_;
    debris::DebrisSystem debris_;  // its own programs and targets; the capture slot is in targets_
    FrameState state_;
    FrameFacts facts_;
    framework::PerfMonitor perf_;

    ffglex::FFGLShader maskDownsample_, fieldBlur_, motionField_, physics_, stabilize_, fieldStab_, inertia_;
    ffglex::FFGLShader reveal_, blit_;
    ffglex::FFGLShader physicsSignal_, physicsOne_, physicsOneSignal_, revealChange_, revealCount_;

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
    FramePath path_;
};

#include "framework/FXBase.h"

#include <algorithm>
#include <cmath>

#include "framework/ParamNames.h"
#include "shaders/FrameworkPasses.h"

using framework::PassRecord;
using framework::PassTexture;
using framework::PassUniform;
using framework::RenderTarget;
using framework::RunPass;
using framework::Size;

namespace {

// Fallbacks for a parameter lookup that finds nothing: the framework's own defaults.
constexpr float kDefaultMaskSource = 0.0f;
constexpr float kDefaultScope = 1.0f;
constexpr float kDefaultLumaKey = 0.12f;
constexpr float kDefaultEdgeSmooth = 0.8f;
constexpr float kDefaultMotionMode = 0.0f;
constexpr float kDefaultMotion = 1.0f;
constexpr float kDefaultMotionSens = 0.6f;
constexpr float kDefaultMotionDecay = 0.92f;
constexpr float kDefaultInertia = 1.0f;
constexpr float kDefaultDebris = 0.35f;
constexpr float kDefaultMaterial = 0.0f;

constexpr float kDefaultStudio3D = 0.0f;
// Without a "Volume_3D" parameter the vol3D block stays in: the all-in-one program's choice.
constexpr float kDefaultVolume3D = 1.0f;

// Constant-initialised, so a test build's static initialiser that changes it cannot run first
// and be overwritten.
FXBase::FramePath g_defaultFramePath{};

// Far above any GL_MAX_TEXTURE_SIZE; only guards the int conversion of the field height.
constexpr double kMaxFieldRows = 1048576.0;

}  // namespace

void FXBase::SetDefaultFramePath(FramePath path) { g_defaultFramePath = path; }

FXBase::FXBase() : path_(g_defaultFramePath) {
    SetMinInputs(1);
    SetMaxInputs(1);
}

FXBase::~FXBase() = default;  // GL objects are gone by now: ReleaseFramework() ran at GL de-init

float FXBase::ParamValue(const char* name, float fallback) const {
    const auto p = GetParam(std::string(name));
    return p ? p->GetValue() : fallback;
}

// --- GL initialisation and release -----------------------------------------------------------

FFResult FXBase::InitFramework() {
    struct Step {
        ffglex::FFGLShader* program;
        const char* fragment;
        bool wanted;
    };
    const Step steps[] = {
        {&maskDownsample_, shaders::kMaskDownsampleFS, true},
        {&fieldBlur_, shaders::kFieldBlurFS, true},
        {&motionField_, shaders::kMotionFieldFS, options_.motionGroup},
        {&physics_, shaders::kPhysicsFS, true},
        {&physicsOne_, shaders::kPhysicsOneFS, true},
        {&stabilize_, shaders::kStabilizeFS, true},
        {&fieldStab_, shaders::kFieldStabFS, true},
        {&inertia_, shaders::kInertiaFS, options_.genericInertia},
    };
    for (const Step& s : steps) {
        if (!s.wanted || s.program->IsReady()) continue;
        if (!s.program->Compile(shaders::kPassVS, s.fragment)) {
            // The SDK's release path calls ReleaseFramework too; releasing here keeps this
            // all-or-nothing even for a caller that does not.
            ReleasePrograms();
            return FF_FAIL;
        }
    }
    return FF_SUCCESS;
}

void FXBase::ReleasePrograms() {
    for (ffglex::FFGLShader* p : {&maskDownsample_, &fieldBlur_, &motionField_, &physics_, &stabilize_,
                                  &fieldStab_, &inertia_, &reveal_, &blit_, &physicsSignal_, &physicsOne_,
                                  &physicsOneSignal_, &revealChange_, &revealCount_}) {
        p->FreeGLResources();
    }
    for (MainProgramSlot& slot : mainPrograms_) {
        slot.program.FreeGLResources();
        slot.failed = false;
    }
}

void FXBase::ReleaseFramework() {
    ReleasePrograms();
    Targets& t = targets_;
    t.fieldRaw.Release();
    t.fieldScratch.Release();
    t.maskPair.Release();
    t.motionPair.Release();
    t.physBoth[0].Release();
    t.physBoth[1].Release();
    t.physSignal.Release();
    t.physPair.Release();
    t.physVPair.Release();
    t.inertiaTarget.Release();
    t.stabPair.Release();
    t.revealPair.Release();
    t.revealChange.Release();
    framework::ReleaseSharedTarget(t.scaleSlot);
    releaseDebris();  // its programs, targets and the capture slot
    framework::ReleaseSharedTarget(t.captureSlot);
    perf_.Release();

    state_.fieldSize = {};
    state_.stabSize = {};
    state_.scaleTargetSize = {};
    state_.stabActive = false;
    state_.revealActive = false;
    state_.revealCompileFailed = false;
    state_.blitCompileFailed = false;
    // Warm-up countdowns, pair indices, the frame interval and the bar counter survive; the next
    // first frame re-creates the targets and restarts the countdowns that need it.
}

// --- Field targets ---------------------------------------------------------------------------

bool FXBase::AllocateFieldTargets(int width, int height) {
    Targets& t = targets_;
    const Size size{width, height};
    if (size == state_.fieldSize && t.fieldRaw.Exists() && t.fieldScratch.Exists()) return true;

    // Any failure below forgets the stored size, so the next frame re-creates the whole set
    // instead of finding a matching size with some targets missing.
    auto fail = [this] {
        state_.fieldSize = {};
        return false;
    };
    if (!t.fieldRaw.Create(width, height, GL_RGBA16F) || !t.fieldScratch.Create(width, height, GL_RGBA16F)) {
        return fail();
    }
    if (!t.maskPair[0].Create(width, height, GL_RGBA16F) ||
        !t.maskPair[1].Create(width, height, GL_RGBA16F)) {
        return fail();
    }
    state_.fieldSize = size;
    state_.fieldWarm = 2;

    if (options_.motionGroup) {
        if (!t.motionPair.Create(width, height, GL_RGBA16F)) return fail();
        framework::ClearTarget(t.motionPair[0]);
        framework::ClearTarget(t.motionPair[1]);
        state_.motionWarm = 2;
    }
    for (int k = 0; k < 2; ++k) {
        if (!t.physPair[k].Create(width, height, GL_RGBA16F) ||
            !t.physVPair[k].Create(width, height, GL_RGBA16F)) {
            return fail();
        }
        if (k == 0 && options_.genericInertia && !t.inertiaTarget.Create(width, height, GL_RGBA16F))
            return fail();
        if (!t.physBoth[k].Create(t.physPair[k], t.physVPair[k])) return fail();
        framework::ClearTarget(t.physPair[k]);
        framework::ClearTarget(t.physVPair[k]);
    }
    t.physSignal.Release();  // made at the new size when the signal option first needs it
    // Clearing goes through glClear, which ignores the viewport; the caller's viewport is untouched.
    state_.physWarm = 2;
    state_.interval.Invalidate();
    return true;
}

// --- Lazily compiled programs ----------------------------------------------------------------

bool FXBase::EnsureBlitProgram() {
    if (!blit_.IsReady() && !state_.blitCompileFailed) {
        if (!blit_.Compile(shaders::kPassVS, shaders::kBlitFS)) state_.blitCompileFailed = true;
    }
    return blit_.IsReady();
}

// The reveal programs of the path in use; false (latched until GL de-initialisation) when one
// does not compile.
bool FXBase::EnsureRevealPrograms() {
    if (state_.revealCompileFailed) return false;
    if (!path_.revealChangeOnce) {
        if (!reveal_.IsReady() && !reveal_.Compile(shaders::kPassVS, shaders::kRevealFS))
            state_.revealCompileFailed = true;
    } else {
        if ((!revealChange_.IsReady() &&
             !revealChange_.Compile(shaders::kPassVS, shaders::kRevealChangeFS)) ||
            (!revealCount_.IsReady() && !revealCount_.Compile(shaders::kPassVS, shaders::kRevealCountFS)))
            state_.revealCompileFailed = true;
    }
    return !state_.revealCompileFailed;
}

// --- Input stabilisation and reveal history --------------------------------------------------

void FXBase::RunStabilisation(GLuint hostInput, Size stab, float amin, bool reveal, float dtPrev,
                              GLuint& workingInput) {
    Targets& t = targets_;
    if (stab != state_.stabSize || !t.stabPair.BothExist()) {
        t.revealPair.Release();
        t.revealChange.Release();
        state_.stabWarm = 2;
        state_.revealWarm = 2;
        if (!t.stabPair.Create(stab.width, stab.height, GL_RGBA8)) {
            // Forget the size so a later frame retries the whole pair rather than running with
            // one member missing.
            state_.stabSize = {};
            return;
        }
        state_.stabSize = stab;
    }

    bool revealOn = false;
    if (reveal) {
        if (EnsureRevealPrograms()) {
            if (!t.revealPair[0].Exists() || !t.revealPair[1].Exists()) {
                state_.revealWarm = 2;
                if (t.revealPair.Create(stab.width, stab.height, GL_RGBA8)) {
                    // The history pass blends into what it reads: start from nothing rather
                    // than from uninitialised memory.
                    framework::ClearTarget(t.revealPair[0]);
                    framework::ClearTarget(t.revealPair[1]);
                    revealOn = true;
                }
            } else {
                revealOn = true;
            }
            if (revealOn && path_.revealChangeOnce && !t.revealChange.Exists())
                revealOn = t.revealChange.Create(stab.width, stab.height, GL_RGBA8);
        }
    }

    PassRecord stabPass;
    stabPass.program = &stabilize_;
    stabPass.target = &t.stabPair.Other();
    stabPass.textures = {{0, "inputTexture", hostInput}, {1, "prevTex", t.stabPair.Current().texture}};
    stabPass.uniforms = {PassUniform::Float("amin", amin),
                         PassUniform::Float("warm", state_.stabWarm <= 0 ? 1.0f : 0.0f)};
    if (!RunPass(stabPass, quad)) return;
    t.stabPair.Swap();
    if (state_.stabWarm > 0) --state_.stabWarm;
    workingInput = t.stabPair.Newest().texture;
    facts_.stabilised = true;

    if (!revealOn) return;
    const float thr =
        fxanalysis::RevealThreshold(ParamValue(framework::param::kMotionSens, kDefaultMotionSens));
    const GLuint current = t.stabPair.Newest().texture, previous = t.stabPair.Other().texture;
    PassRecord revealPass;
    revealPass.target = &t.revealPair.Other();
    revealPass.uniforms = {
        PassUniform::Vec2("texel", 1.0f / static_cast<float>(stab.width),
                          1.0f / static_cast<float>(stab.height)),
        PassUniform::Float("decay",
                           fxanalysis::DecayForFrame(
                               ParamValue(framework::param::kMotionDecay, kDefaultMotionDecay), dtPrev)),
        PassUniform::Float("warm", (state_.revealWarm <= 0 && state_.stabWarm <= 0) ? 1.0f : 0.0f)};
    if (!path_.revealChangeOnce) {
        revealPass.program = &reveal_;
        revealPass.textures = {
            {0, "curTex", current}, {1, "prevTex", previous}, {2, "histTex", t.revealPair.Current().texture}};
        revealPass.uniforms.push_back(PassUniform::Float("thr", thr));
    } else {
        // Each point's change test once, then the 3x3 count reads the stored answers.
        PassRecord change;
        change.program = &revealChange_;
        change.target = &t.revealChange;
        change.textures = {{0, "curTex", current}, {1, "prevTex", previous}};
        change.uniforms = {PassUniform::Float("thr", thr)};
        if (!RunPass(change, quad)) return;
        revealPass.program = &revealCount_;
        revealPass.textures = {{0, "changeTex", t.revealChange.texture},
                               {1, "histTex", t.revealPair.Current().texture}};
    }
    if (!RunPass(revealPass, quad)) return;
    t.revealPair.Swap();
    if (state_.revealWarm > 0) --state_.revealWarm;
    facts_.revealPass = true;
}

// --- The frame -------------------------------------------------------------------------------
//
// RenderFrame reads as the list of stages a frame runs through; each stage below is one method.
// The stages share one FrameContext: what the first stage derives (sizes, the working input,
// the intervals) and what later stages add to it (the destination of the main pass).

FFResult FXBase::RenderFrame(FFGLProcessGL* frame) {
    FrameContext fc;
    if (!BeginFrame(frame, fc)) return FF_FAIL;
    StabiliseInput(fc);
    BuildMaskField(fc);
    UpdateMotionField(fc);
    RunPhysics(fc);
    glViewport(fc.hostVp[0], fc.hostVp[1], fc.hostVp[2], fc.hostVp[3]);
    OnFieldsReady();
    // The framework runs no pass in these three slots; they stay in the timer's line as zeros.
    passTimerStart(kSlotHist);
    passTimerStart(kSlotPre);
    passTimerStart(kSlotState);
    passTimerStart(kSlotMain);
    ChooseDestination(fc);
    RunMainPass(fc);
    Deliver(fc);
    passTimerEndFrame();
    perfEndFrame(fc.hostVp[2], fc.hostVp[3], fc.scale);
    return FF_SUCCESS;
}

bool FXBase::BeginFrame(FFGLProcessGL* frame, FrameContext& fc) {
    namespace P = framework::param;
    using framework::kFieldWidth;

    // Nothing, not even instance state, is touched for a frame without input.
    if (!frame || frame->numInputTextures == 0 || !frame->inputTextures || !frame->inputTextures[0]) {
        return false;
    }
    const FFGLTexture& input = *frame->inputTextures[0];
    fc.hardware = {static_cast<int>(input.HardwareWidth), static_cast<int>(input.HardwareHeight)};
    // A zero hardware size would make maxUV infinite; treat it as 1 as the stab size does.
    fc.maxU =
        static_cast<float>(input.Width) / static_cast<float>(std::max<FFUInt32>(input.HardwareWidth, 1));
    fc.maxV =
        static_cast<float>(input.Height) / static_cast<float>(std::max<FFUInt32>(input.HardwareHeight, 1));
    fc.hostInput = input.Handle;
    fc.workingInput = input.Handle;

    // Field size, from the stored viewport. An aspect so extreme that no texture could be that
    // tall fails here, before the height is converted to an int.
    const double storedW = std::max<double>(currentViewport.width, 1.0);
    const double storedH = std::max<double>(currentViewport.height, 1.0);
    if (kFieldWidth * storedH / storedW > kMaxFieldRows) return false;
    const double intMax = 2147483647.0;
    const int fieldHeight = framework::FieldHeight(static_cast<int>(std::min(storedW, intMax)),
                                                   static_cast<int>(std::min(storedH, intMax)));
    if (!AllocateFieldTargets(kFieldWidth, fieldHeight)) return false;
    fc.field = {kFieldWidth, fieldHeight};
    fc.texelX = 1.0f / static_cast<float>(kFieldWidth);
    fc.texelY = 1.0f / static_cast<float>(fieldHeight);

    facts_ = FrameFacts{};
    facts_.maxUV[0] = fc.maxU;
    facts_.maxUV[1] = fc.maxV;
    facts_.fieldSize = fc.field;

    fc.maskMode = ParamValue(P::kMaskSource, kDefaultMaskSource);
    fc.scope = ParamValue(P::kScope, kDefaultScope);
    if (fc.scope < 0.5f) fc.maskMode = 2.0f;
    fc.lumaKey = ParamValue(P::kLumaKey, kDefaultLumaKey);

    // Host viewport and render scale.
    glGetIntegerv(GL_VIEWPORT, fc.hostVp);
    perfBeginFrame();
    fc.scale = renderScaleFactor(fc.hostVp[2], fc.hostVp[3]);
    fc.render = framework::RenderSize(fc.hostVp[2], fc.hostVp[3], fc.scale);
    std::copy(fc.hostVp, fc.hostVp + 4, facts_.hostViewport);
    facts_.scale = fc.scale;
    facts_.renderSize = fc.render;

    fc.prePass = framework::InertiaPrePass(options_.genericInertia, fc.render.width, fc.render.height);
    facts_.inertiaPrePass = fc.prePass;

    // The passes before the physics use last frame's interval.
    fc.dtPrev = state_.interval.Value();
    fc.edgeSmooth = ParamValue(P::kEdgeSmooth, kDefaultEdgeSmooth);
    return true;
}

void FXBase::StabiliseInput(FrameContext& fc) {
    namespace P = framework::param;
    passTimerStart(kSlotStab);
    const float amin = fxanalysis::EdgeSmoothAmin(fc.edgeSmooth, fc.dtPrev);
    const bool reveal = options_.motionGroup && ParamValue(P::kMotionMode, kDefaultMotionMode) > 0.5f &&
                        ParamValue(P::kMotion, kDefaultMotion) > 0.001f;
    const bool person = fc.scope >= 0.5f;
    const bool stabilise = (person && fc.edgeSmooth > 0.001f) || reveal;
    if (stabilise && !state_.stabActive) {
        state_.stabWarm = 2;
        state_.revealWarm = 2;
    }
    if (reveal && !state_.revealActive) {
        state_.revealWarm = 2;
        // The history of an earlier reveal period is still in the pair; read as a trail it
        // would show the effect where nothing moves now. Reveal starts from nothing, as it does
        // with a freshly allocated pair.
        if (targets_.revealPair.BothExist()) {
            framework::ClearTarget(targets_.revealPair[0]);
            framework::ClearTarget(targets_.revealPair[1]);
        }
    }
    state_.stabActive = stabilise;
    state_.revealActive = stabilise && reveal;

    if (stabilise) {
        const Size stab = framework::StabSize(fc.hardware.width, fc.hardware.height, fc.scale, fc.render);
        RunStabilisation(fc.hostInput, stab, amin, reveal, fc.dtPrev, fc.workingInput);
    }
    facts_.workingInput = fc.workingInput;
}

void FXBase::BuildMaskField(const FrameContext& fc) {
    Targets& t = targets_;
    passTimerStart(kSlotFields);

    PassRecord down;
    down.program = &maskDownsample_;
    down.target = &t.fieldRaw;
    down.textures = {{0, "inputTexture", fc.workingInput}};
    down.uniforms = {PassUniform::Vec2("maxUV", fc.maxU, fc.maxV),
                     PassUniform::Vec2("fieldTexel", fc.texelX, fc.texelY),
                     PassUniform::Float("maskMode", fc.maskMode), PassUniform::Float("lumaKey", fc.lumaKey)};
    RunPass(down, quad);

    PassRecord blurX;
    blurX.program = &fieldBlur_;
    blurX.target = &t.fieldScratch;
    blurX.textures = {{0, "src", t.fieldRaw.texture}};
    blurX.uniforms = {PassUniform::Vec2("dir", fc.texelX, 0.0f), PassUniform::Float("passIndex", 0.0f)};
    RunPass(blurX, quad);

    PassRecord blurY;
    blurY.program = &fieldBlur_;
    blurY.target = &t.fieldRaw;
    blurY.textures = {{0, "src", t.fieldScratch.texture}};
    blurY.uniforms = {PassUniform::Vec2("dir", 0.0f, fc.texelY), PassUniform::Float("passIndex", 1.0f)};
    RunPass(blurY, quad);

    PassRecord stab;
    stab.program = &fieldStab_;
    stab.target = &t.maskPair.Other();
    stab.textures = {{0, "curTex", t.fieldRaw.texture}, {1, "prevTex", t.maskPair.Current().texture}};
    stab.uniforms = {PassUniform::Float("amin", fxanalysis::FieldStabAmin(fc.edgeSmooth, fc.dtPrev)),
                     PassUniform::Float("warm", state_.fieldWarm <= 0 ? 1.0f : 0.0f)};
    if (RunPass(stab, quad)) {
        t.maskPair.Swap();
        if (state_.fieldWarm > 0) --state_.fieldWarm;
    }
}

void FXBase::UpdateMotionField(const FrameContext& fc) {
    namespace P = framework::param;
    if (!options_.motionGroup) return;
    Targets& t = targets_;
    PassRecord motion;
    motion.program = &motionField_;
    motion.target = &t.motionPair.Other();
    motion.textures = {{0, "inputTexture", fc.workingInput}, {1, "prevTex", t.motionPair.Current().texture}};
    motion.uniforms = {
        PassUniform::Vec2("maxUV", fc.maxU, fc.maxV), PassUniform::Vec2("fieldTexel", fc.texelX, fc.texelY),
        PassUniform::Float("sens", ParamValue(P::kMotionSens, kDefaultMotionSens)),
        PassUniform::Float(
            "decay", fxanalysis::DecayForFrame(ParamValue(P::kMotionDecay, kDefaultMotionDecay), fc.dtPrev)),
        PassUniform::Float("warm", state_.motionWarm <= 0 ? 1.0f : 0.0f)};
    if (RunPass(motion, quad)) {
        t.motionPair.Swap();
        if (state_.motionWarm > 0) --state_.motionWarm;
    }
}

void FXBase::RunPhysics(FrameContext& fc) {
    namespace P = framework::param;
    Targets& t = targets_;
    // This frame's interval; everything from here on uses it.
    const float dt = state_.interval.Advance(hostTime);
    const float inertiaAmount = ParamValue(P::kInertia, kDefaultInertia);

    const bool ran = !path_.physicsOnePass ? RunPhysicsReference(fc, dt, inertiaAmount)
                                           : RunPhysicsOnePass(fc, dt, inertiaAmount);
    if (ran) {
        t.physPair.Swap();
        t.physVPair.Swap();
        if (state_.physWarm > 0) --state_.physWarm;
    }

    // The inertia low-pass, once per frame at field size, for big outputs only.
    if (fc.prePass && inertiaAmount > 0.0f && t.inertiaTarget.Exists()) {
        PassRecord low;
        low.program = &inertia_;
        low.target = &t.inertiaTarget;
        low.textures = {{0, "physTex", t.physPair.Newest().texture}};
        low.uniforms = {PassUniform::Float(
            "aspYX", static_cast<float>(fc.hostVp[3]) / static_cast<float>(std::max(fc.hostVp[2], 1)))};
        RunPass(low, quad);
    }
    fc.inertiaBound = options_.genericInertia && fc.prePass && t.inertiaTarget.Exists();
}

// Both stages read the same inputs; the caller flips both pairs when both were written.
bool FXBase::RunPhysicsReference(const FrameContext& fc, float dt, float inertiaAmount) {
    Targets& t = targets_;
    PassRecord phys;
    phys.program = &physics_;
    phys.textures = {{0, "fieldTex", t.maskPair.Newest().texture},
                     {1, "physTex", t.physPair.Current().texture},
                     {2, "physVTex", t.physVPair.Current().texture}};
    phys.uniforms = {PassUniform::Vec2("fieldTexel", fc.texelX, fc.texelY), PassUniform::Float("dt", dt),
                     PassUniform::Float("warm", state_.physWarm <= 0 ? 1.0f : 0.0f),
                     PassUniform::Float("inertia", inertiaAmount), PassUniform::Float("stage", 0.0f)};
    phys.target = &t.physVPair.Other();
    const bool stage0 = RunPass(phys, quad);
    phys.target = &t.physPair.Other();
    phys.uniforms.back() = PassUniform::Float("stage", 1.0f);
    const bool stage1 = RunPass(phys, quad);
    return stage0 && stage1;
}

// Both halves of the result in one pass that writes physPair and physVPair together; with the
// signal option the tracked signal's differences first, once per field texel.
bool FXBase::RunPhysicsOnePass(const FrameContext& fc, float dt, float inertiaAmount) {
    Targets& t = targets_;
    const ffglex::FFGLShader* program = &physicsOne_;
    if (path_.physicsSignal) {
        if (!physicsSignal_.IsReady() && !physicsSignal_.Compile(shaders::kPassVS, shaders::kPhysicsSignalFS))
            return false;
        if (!physicsOneSignal_.IsReady()) {
            // The define goes right behind the #version line.
            std::string text = shaders::kPhysicsOneFS;
            text.insert(text.find('\n') + 1, "#define FX_PHYS_SIGNAL 1\n");
            if (!physicsOneSignal_.Compile(shaders::kPassVS, text)) return false;
        }
        if (!t.physSignal.Exists() && !t.physSignal.Create(fc.field.width, fc.field.height, GL_RGBA32F))
            return false;
        PassRecord signal;
        signal.program = &physicsSignal_;
        signal.target = &t.physSignal;
        signal.textures = {{0, "fieldTex", t.maskPair.Newest().texture},
                           {1, "physVTex", t.physVPair.Current().texture}};
        signal.uniforms = {PassUniform::Vec2("fieldTexel", fc.texelX, fc.texelY)};
        if (!RunPass(signal, quad)) return false;
        program = &physicsOneSignal_;
    }

    PassRecord phys;
    phys.program = program;
    phys.target = &t.physBoth[1 - t.physPair.index].View();
    phys.textures = {{0, "fieldTex", t.maskPair.Newest().texture},
                     {1, "physTex", t.physPair.Current().texture},
                     {2, "physVTex", t.physVPair.Current().texture}};
    if (path_.physicsSignal) phys.textures.push_back({3, "signalTex", t.physSignal.texture});
    phys.uniforms = {PassUniform::Vec2("fieldTexel", fc.texelX, fc.texelY), PassUniform::Float("dt", dt),
                     PassUniform::Float("warm", state_.physWarm <= 0 ? 1.0f : 0.0f),
                     PassUniform::Float("inertia", inertiaAmount)};
    return RunPass(phys, quad);
}

void FXBase::ChooseDestination(FrameContext& fc) {
    namespace P = framework::param;
    Targets& t = targets_;
    const float debris = ParamValue(P::kDebris, kDefaultDebris);
    const int material = framework::RoundHalfAway(ParamValue(P::kMaterial, kDefaultMaterial));

    fc.mainTarget = nullptr;
    fc.destination = Destination::Host;
    if (material != 0 && debris > 0.001f && prepareDebris(fc.render.width, fc.render.height) &&
        t.captureSlot.Target() && t.captureSlot.Target()->Exists()) {
        fc.mainTarget = t.captureSlot.Target();
        fc.destination = Destination::DebrisCapture;
    } else if (fc.scale < framework::kFullScale) {
        if (EnsureBlitProgram() &&
            framework::AcquireSharedTarget(t.scaleSlot, fc.render.width, fc.render.height)) {
            state_.scaleTargetSize = fc.render;
            fc.mainTarget = t.scaleSlot.Target();
            fc.destination = Destination::ScaleTarget;
        } else {
            state_.scaleTargetSize = {};
        }
    }
}

// --- The effect program's builds ------------------------------------------------------------

FFResult FXBase::InitGL(const FFGLViewport* viewport) {
    initWithAllInOne_ = false;
    if (Effect::InitGL(viewport) == FF_SUCCESS) return FF_SUCCESS;
    if (!viewport || sdkProgramSlot_ == kAllInOneProgram) return FF_FAIL;
    // The failed attempt released everything it made. Frames that want the failed build try it
    // once more, latch the failure and draw with `shader`.
    initWithAllInOne_ = true;
    return Effect::InitGL(viewport);
}

std::string FXBase::FragmentTextForInit(const FFGLViewport& viewport) {
    sdkProgramSlot_ = kAllInOneProgram;
    if (!path_.programVariants || effectSource_.empty() || initWithAllInOne_) return GetFragmentShaderText();
    const bool prePass = framework::InertiaPrePass(options_.genericInertia, static_cast<int>(viewport.width),
                                                   static_cast<int>(viewport.height));
    sdkProgramSlot_ = MainProgramSlotFor(prePass);
    return MainProgramText(sdkProgramSlot_);
}

// Mirrors, on the CPU and with the same float values the SDK uploads, the per-pixel tests that
// guard each switched block, so the build picked draws exactly what the all-in-one program draws.
// A NaN parameter fails each `>` test as it does in the shader (and `<=` for Volume_3D, whose
// block is skipped only when the value is at most 0.001).
int FXBase::MainProgramSlotFor(bool inertiaBound) const {
    namespace P = framework::param;
    if (!path_.programVariants || effectSource_.empty()) return kAllInOneProgram;
    fx::ProgramVariant v;
    v.relief = options_.make3D && ParamValue(P::kStudio3D, kDefaultStudio3D) > 0.001f;
    v.volume = !(ParamValue(P::kVolume3D, kDefaultVolume3D) <= 0.001f);
    v.reveal = options_.motionGroup && ParamValue(P::kMotionMode, kDefaultMotionMode) > 0.5f &&
               ParamValue(P::kMotion, kDefaultMotion) > 0.001f;
    if (options_.genericInertia && ParamValue(P::kInertia, kDefaultInertia) > 0.0f) {
        v.inertia = inertiaBound ? fx::ProgramVariant::Inertia::PrePass : fx::ProgramVariant::Inertia::Taps;
    }
    return v.Index();
}

std::string FXBase::MainProgramText(int slot) const {
    if (slot == kAllInOneProgram) return GetFragmentShaderText();
    return fx::AssembleEffectVariant(effectSource_, fx::ProgramVariant::FromIndex(slot));
}

const ffglex::FFGLShader& FXBase::MainProgram(int slot) {
    if (slot == sdkProgramSlot_) return shader;
    MainProgramSlot& s = mainPrograms_[slot];
    if (!s.program.IsReady() && !s.failed) {
        if (s.program.Compile(GetVertexShaderText(), BuildFragmentText(MainProgramText(slot)))) {
            ++state_.mainProgramCompiles;
        } else {
            s.failed = true;
        }
    }
    if (s.program.IsReady()) return s.program;
    // The all-in-one program draws every parameter set; `shader` is the last resort (it may lack
    // a block this frame uses, but the host keeps a picture).
    return slot == kAllInOneProgram ? shader : MainProgram(kAllInOneProgram);
}

void FXBase::RunMainPass(const FrameContext& fc) {
    Targets& t = targets_;
    facts_.mainProgramWanted = MainProgramSlotFor(fc.inertiaBound);
    const ffglex::FFGLShader& program = MainProgram(facts_.mainProgramWanted);
    facts_.mainProgramUsed = &program == &shader ? sdkProgramSlot_
                             : &program == &mainPrograms_[facts_.mainProgramWanted].program
                                 ? facts_.mainProgramWanted
                                 : kAllInOneProgram;
    if (&program != &shader) {
        // The SDK uploaded the frame's uniforms into `shader` only.
        ffglex::ScopedShaderBinding bind(program.GetGLID());
        UploadFrameUniforms(program);
    }
    PassRecord main;
    main.program = &program;
    main.target = fc.mainTarget;
    main.clearFirst = fc.mainTarget != nullptr;
    main.textures = {{0, "inputTexture", fc.workingInput}, {1, "maskField", t.maskPair.Newest().texture}};
    if (options_.motionGroup) main.textures.push_back({3, "motionField", t.motionPair.Newest().texture});
    main.textures.push_back({5, "physField", t.physPair.Newest().texture});
    if (fc.inertiaBound) main.textures.push_back({15, "inertiaField", t.inertiaTarget.texture});
    if (options_.motionGroup && t.revealPair.Newest().Exists()) {
        main.textures.push_back({6, "revealField", t.revealPair.Newest().texture});
    }
    facts_.beatClock = state_.beat.Advance(barPhase);
    main.uniforms = {PassUniform::Vec2("maxUV", fc.maxU, fc.maxV),
                     PassUniform::Vec2("fieldTexel", fc.texelX, fc.texelY),
                     PassUniform::Float("beatClock", facts_.beatClock)};
    // Into the host's framebuffer the SDK's resolution (the stored viewport) stays.
    if (fc.mainTarget) {
        main.uniforms.push_back(PassUniform::Vec2("resolution", static_cast<float>(fc.render.width),
                                                  static_cast<float>(fc.render.height)));
    }
    if (options_.genericInertia)
        main.uniforms.push_back(PassUniform::Float("fxInertiaPre", fc.inertiaBound ? 1.0f : 0.0f));
    main.beforeDraw = [this] { OnBeforeMainDraw(); };
    main.afterDraw = [this] { OnAfterMainDraw(); };
    RunPass(main, quad);
    facts_.destination = fc.destination;
}

void FXBase::Deliver(const FrameContext& fc) {
    // The scaled picture goes up to the host viewport in one draw; the linear filter scales it.
    passTimerStart(kSlotBlit);
    if (fc.destination == Destination::ScaleTarget) {
        glViewport(fc.hostVp[0], fc.hostVp[1], fc.hostVp[2], fc.hostVp[3]);
        PassRecord blit;
        blit.program = &blit_;
        blit.textures = {{0, "src", fc.mainTarget->texture}};
        RunPass(blit, quad);
    }
    passTimerStart(kSlotDebris);
    if (fc.destination == Destination::DebrisCapture) runDebris();
}

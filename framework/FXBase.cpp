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

// Far above any GL_MAX_TEXTURE_SIZE; only guards the int conversion of the field height.
constexpr double kMaxFieldRows = 1048576.0;

}  // namespace

FXBase::FXBase() {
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
                                  &fieldStab_, &inertia_, &reveal_, &blit_}) {
        p->FreeGLResources();
    }
}

void FXBase::ReleaseFramework() {
    ReleasePrograms();
    Targets& t = targets_;
    t.fieldRaw.Release();
    t.fieldScratch.Release();
    t.maskPair.Release();
    t.motionPair.Release();
    t.physPair.Release();
    t.physVPair.Release();
    t.inertiaTarget.Release();
    t.stabPair.Release();
    t.revealPair.Release();
    framework::ReleaseSharedTarget(t.scaleSlot);
    releaseDebris();  // its programs, targets and the capture slot
    framework::ReleaseSharedTarget(t.captureSlot);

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
        framework::ClearTarget(t.physPair[k]);
        framework::ClearTarget(t.physVPair[k]);
    }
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

// --- Input stabilisation and reveal history --------------------------------------------------

void FXBase::RunStabilisation(GLuint hostInput, Size stab, float amin, bool reveal, float dtPrev,
                              GLuint& workingInput) {
    Targets& t = targets_;
    if (stab != state_.stabSize || !t.stabPair.BothExist()) {
        t.revealPair.Release();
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
        if (!reveal_.IsReady() && !state_.revealCompileFailed) {
            if (!reveal_.Compile(shaders::kPassVS, shaders::kRevealFS)) state_.revealCompileFailed = true;
        }
        if (reveal_.IsReady()) {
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
    PassRecord revealPass;
    revealPass.program = &reveal_;
    revealPass.target = &t.revealPair.Other();
    revealPass.textures = {{0, "curTex", t.stabPair.Newest().texture},
                           {1, "prevTex", t.stabPair.Other().texture},
                           {2, "histTex", t.revealPair.Current().texture}};
    revealPass.uniforms = {
        PassUniform::Vec2("texel", 1.0f / static_cast<float>(stab.width),
                          1.0f / static_cast<float>(stab.height)),
        PassUniform::Float("thr", fxanalysis::RevealThreshold(
                                      ParamValue(framework::param::kMotionSens, kDefaultMotionSens))),
        PassUniform::Float("decay",
                           fxanalysis::DecayForFrame(
                               ParamValue(framework::param::kMotionDecay, kDefaultMotionDecay), dtPrev)),
        PassUniform::Float("warm", (state_.revealWarm <= 0 && state_.stabWarm <= 0) ? 1.0f : 0.0f)};
    if (!RunPass(revealPass, quad)) return;
    t.revealPair.Swap();
    if (state_.revealWarm > 0) --state_.revealWarm;
    facts_.revealPass = true;
}

// --- The frame -------------------------------------------------------------------------------

FFResult FXBase::RenderFrame(FFGLProcessGL* frame) {
    namespace P = framework::param;
    using framework::kFieldWidth;

    // 1. Input. Nothing, not even instance state, is touched for a frame without one.
    if (!frame || frame->numInputTextures == 0 || !frame->inputTextures || !frame->inputTextures[0]) {
        return FF_FAIL;
    }
    const FFGLTexture& input = *frame->inputTextures[0];
    // A zero hardware size would make maxUV infinite; treat it as 1 as the stab size does.
    const float maxU =
        static_cast<float>(input.Width) / static_cast<float>(std::max<FFUInt32>(input.HardwareWidth, 1));
    const float maxV =
        static_cast<float>(input.Height) / static_cast<float>(std::max<FFUInt32>(input.HardwareHeight, 1));
    const GLuint hostInput = input.Handle;
    GLuint workingInput = hostInput;

    // 2. Field size, from the stored viewport. An aspect so extreme that no texture could be that
    // tall fails here, before the height is converted to an int.
    const double storedW = std::max<double>(currentViewport.width, 1.0);
    const double storedH = std::max<double>(currentViewport.height, 1.0);
    if (framework::kFieldWidth * storedH / storedW > kMaxFieldRows) return FF_FAIL;
    const double intMax = 2147483647.0;
    const int fieldHeight = framework::FieldHeight(static_cast<int>(std::min(storedW, intMax)),
                                                   static_cast<int>(std::min(storedH, intMax)));
    if (!AllocateFieldTargets(kFieldWidth, fieldHeight)) return FF_FAIL;
    const float texelX = 1.0f / static_cast<float>(kFieldWidth);
    const float texelY = 1.0f / static_cast<float>(fieldHeight);

    facts_ = FrameFacts{};
    facts_.maxUV[0] = maxU;
    facts_.maxUV[1] = maxV;
    facts_.fieldSize = {kFieldWidth, fieldHeight};

    // 3. Mask settings.
    float maskMode = ParamValue(P::kMaskSource, kDefaultMaskSource);
    const float scope = ParamValue(P::kScope, kDefaultScope);
    if (scope < 0.5f) maskMode = 2.0f;
    const float lumaKey = ParamValue(P::kLumaKey, kDefaultLumaKey);

    // 4. Host viewport and render scale.
    GLint hostVp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, hostVp);
    const int hostW = hostVp[2], hostH = hostVp[3];
    perfBeginFrame();
    const float s = renderScaleFactor(hostW, hostH);
    const Size render = framework::RenderSize(hostW, hostH, s);
    std::copy(hostVp, hostVp + 4, facts_.hostViewport);
    facts_.scale = s;
    facts_.renderSize = render;

    // 5. Inertia pre-pass flag.
    const bool prePass = framework::InertiaPrePass(options_.genericInertia, render.width, render.height);
    facts_.inertiaPrePass = prePass;

    // 6.-10. Edge smoothing and the stabilisation decision; dtPrev is last frame's interval.
    passTimerStart(kSlotStab);
    const float dtPrev = state_.interval.Value();
    const float es = ParamValue(P::kEdgeSmooth, kDefaultEdgeSmooth);
    const float amin = fxanalysis::EdgeSmoothAmin(es, dtPrev);
    const bool reveal = options_.motionGroup && ParamValue(P::kMotionMode, kDefaultMotionMode) > 0.5f &&
                        ParamValue(P::kMotion, kDefaultMotion) > 0.001f;
    const bool person = scope >= 0.5f;
    const bool stabilise = (person && es > 0.001f) || reveal;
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

    // 11. Stabilisation (and the reveal history).
    if (stabilise) {
        const Size stab = framework::StabSize(static_cast<int>(input.HardwareWidth),
                                              static_cast<int>(input.HardwareHeight), s, render);
        RunStabilisation(hostInput, stab, amin, reveal, dtPrev, workingInput);
    }
    facts_.workingInput = workingInput;

    Targets& t = targets_;
    // 12. Mask field.
    passTimerStart(kSlotFields);
    {
        PassRecord down;
        down.program = &maskDownsample_;
        down.target = &t.fieldRaw;
        down.textures = {{0, "inputTexture", workingInput}};
        down.uniforms = {PassUniform::Vec2("maxUV", maxU, maxV),
                         PassUniform::Vec2("fieldTexel", texelX, texelY),
                         PassUniform::Float("maskMode", maskMode), PassUniform::Float("lumaKey", lumaKey)};
        RunPass(down, quad);

        PassRecord blurX;
        blurX.program = &fieldBlur_;
        blurX.target = &t.fieldScratch;
        blurX.textures = {{0, "src", t.fieldRaw.texture}};
        blurX.uniforms = {PassUniform::Vec2("dir", texelX, 0.0f), PassUniform::Float("passIndex", 0.0f)};
        RunPass(blurX, quad);

        PassRecord blurY;
        blurY.program = &fieldBlur_;
        blurY.target = &t.fieldRaw;
        blurY.textures = {{0, "src", t.fieldScratch.texture}};
        blurY.uniforms = {PassUniform::Vec2("dir", 0.0f, texelY), PassUniform::Float("passIndex", 1.0f)};
        RunPass(blurY, quad);

        PassRecord stab;
        stab.program = &fieldStab_;
        stab.target = &t.maskPair.Other();
        stab.textures = {{0, "curTex", t.fieldRaw.texture}, {1, "prevTex", t.maskPair.Current().texture}};
        stab.uniforms = {PassUniform::Float("amin", fxanalysis::FieldStabAmin(es, dtPrev)),
                         PassUniform::Float("warm", state_.fieldWarm <= 0 ? 1.0f : 0.0f)};
        if (RunPass(stab, quad)) {
            t.maskPair.Swap();
            if (state_.fieldWarm > 0) --state_.fieldWarm;
        }
    }

    // 13. Motion field.
    if (options_.motionGroup) {
        PassRecord motion;
        motion.program = &motionField_;
        motion.target = &t.motionPair.Other();
        motion.textures = {{0, "inputTexture", workingInput}, {1, "prevTex", t.motionPair.Current().texture}};
        motion.uniforms = {
            PassUniform::Vec2("maxUV", maxU, maxV), PassUniform::Vec2("fieldTexel", texelX, texelY),
            PassUniform::Float("sens", ParamValue(P::kMotionSens, kDefaultMotionSens)),
            PassUniform::Float(
                "decay", fxanalysis::DecayForFrame(ParamValue(P::kMotionDecay, kDefaultMotionDecay), dtPrev)),
            PassUniform::Float("warm", state_.motionWarm <= 0 ? 1.0f : 0.0f)};
        if (RunPass(motion, quad)) {
            t.motionPair.Swap();
            if (state_.motionWarm > 0) --state_.motionWarm;
        }
    }

    // 14. Frame interval; the rest of the frame uses it.
    const float dt = state_.interval.Advance(hostTime);

    // 15. Physics: both stages read the same inputs; one index flips both pairs.
    const float inertiaAmount = ParamValue(P::kInertia, kDefaultInertia);
    {
        PassRecord phys;
        phys.program = &physics_;
        phys.textures = {{0, "fieldTex", t.maskPair.Newest().texture},
                         {1, "physTex", t.physPair.Current().texture},
                         {2, "physVTex", t.physVPair.Current().texture}};
        const float warm = state_.physWarm <= 0 ? 1.0f : 0.0f;
        phys.uniforms = {PassUniform::Vec2("fieldTexel", texelX, texelY), PassUniform::Float("dt", dt),
                         PassUniform::Float("warm", warm), PassUniform::Float("inertia", inertiaAmount),
                         PassUniform::Float("stage", 0.0f)};
        phys.target = &t.physVPair.Other();
        const bool stage0 = RunPass(phys, quad);
        phys.target = &t.physPair.Other();
        phys.uniforms.back() = PassUniform::Float("stage", 1.0f);
        const bool stage1 = RunPass(phys, quad);
        if (stage0 && stage1) {
            t.physPair.Swap();
            t.physVPair.Swap();
            if (state_.physWarm > 0) --state_.physWarm;
        }
    }

    // 16. Inertia low-pass, once per frame at field size, for big outputs only.
    bool inertiaBound = false;
    if (prePass && inertiaAmount > 0.0f && t.inertiaTarget.Exists()) {
        PassRecord low;
        low.program = &inertia_;
        low.target = &t.inertiaTarget;
        low.textures = {{0, "physTex", t.physPair.Newest().texture}};
        low.uniforms = {
            PassUniform::Float("aspYX", static_cast<float>(hostH) / static_cast<float>(std::max(hostW, 1)))};
        RunPass(low, quad);
    }
    if (options_.genericInertia && prePass && t.inertiaTarget.Exists()) inertiaBound = true;

    // 17. Back to the host viewport.
    glViewport(hostVp[0], hostVp[1], hostVp[2], hostVp[3]);
    OnFieldsReady();

    // 18.-19.
    passTimerStart(kSlotHist);
    passTimerStart(kSlotPre);
    passTimerStart(kSlotState);
    passTimerStart(kSlotMain);
    const float debris = ParamValue(P::kDebris, kDefaultDebris);
    const int material = framework::RoundHalfAway(ParamValue(P::kMaterial, kDefaultMaterial));

    // 20. Destination of the main pass.
    const RenderTarget* mainTarget = nullptr;
    Destination destination = Destination::Host;
    if (material != 0 && debris > 0.001f && prepareDebris(render.width, render.height) &&
        t.captureSlot.Target() && t.captureSlot.Target()->Exists()) {
        mainTarget = t.captureSlot.Target();
        destination = Destination::DebrisCapture;
    } else if (s < framework::kFullScale) {
        if (EnsureBlitProgram() && framework::AcquireSharedTarget(t.scaleSlot, render.width, render.height)) {
            state_.scaleTargetSize = render;
            mainTarget = t.scaleSlot.Target();
            destination = Destination::ScaleTarget;
        } else {
            state_.scaleTargetSize = {};
        }
    }

    // 21. Main pass: the effect program with every field bound.
    PassRecord main;
    main.program = &shader;
    main.target = mainTarget;
    main.clearFirst = mainTarget != nullptr;
    main.textures = {{0, "inputTexture", workingInput}, {1, "maskField", t.maskPair.Newest().texture}};
    if (options_.motionGroup) main.textures.push_back({3, "motionField", t.motionPair.Newest().texture});
    main.textures.push_back({5, "physField", t.physPair.Newest().texture});
    if (inertiaBound) main.textures.push_back({15, "inertiaField", t.inertiaTarget.texture});
    if (options_.motionGroup && t.revealPair.Newest().Exists()) {
        main.textures.push_back({6, "revealField", t.revealPair.Newest().texture});
    }
    facts_.beatClock = state_.beat.Advance(barPhase);
    main.uniforms = {PassUniform::Vec2("maxUV", maxU, maxV), PassUniform::Vec2("fieldTexel", texelX, texelY),
                     PassUniform::Float("beatClock", facts_.beatClock)};
    if (mainTarget) {
        main.uniforms.push_back(PassUniform::Vec2("resolution", static_cast<float>(render.width),
                                                  static_cast<float>(render.height)));
    }
    if (options_.genericInertia)
        main.uniforms.push_back(PassUniform::Float("fxInertiaPre", inertiaBound ? 1.0f : 0.0f));
    main.beforeDraw = [this] { OnBeforeMainDraw(); };
    main.afterDraw = [this] { OnAfterMainDraw(); };
    RunPass(main, quad);
    facts_.destination = destination;

    // 22. Blit the reduced image up to the host viewport; the linear filter does the scaling.
    passTimerStart(kSlotBlit);
    if (destination == Destination::ScaleTarget) {
        glViewport(hostVp[0], hostVp[1], hostVp[2], hostVp[3]);
        PassRecord blit;
        blit.program = &blit_;
        blit.textures = {{0, "src", mainTarget->texture}};
        RunPass(blit, quad);
    }

    // 23. Debris.
    passTimerStart(kSlotDebris);
    if (destination == Destination::DebrisCapture) runDebris();

    // 24.
    passTimerEndFrame();
    perfEndFrame(hostW, hostH, s);
    return FF_SUCCESS;
}

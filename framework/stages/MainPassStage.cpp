// Stage: the main pass, where the effect program draws with every field bound, into the host's
// framebuffer, the shared reduced-size scale target or the debris capture target; with the
// effect program's builds (one per set of features in use, and the all-in-one program).
#include "framework/FXBase.h"
#include "framework/ParamNames.h"
#include "framework/stages/Fallbacks.h"

using framework::PassRecord;
using framework::PassUniform;
using framework::RunPass;

void FXBase::ChooseDestination(FrameContext& fc) {
    namespace P = framework::param;
    namespace D = framework::fallback;
    Targets& t = targets_;
    const float debris = ParamValue(P::kDebris, D::kDebris);
    const int material = framework::RoundHalfAway(ParamValue(P::kMaterial, D::kMaterial));

    fc.mainTarget = nullptr;
    fc.destination = Destination::Host;
    if (material != 0 && debris > 0.001f && PrepareDebris(fc.render.width, fc.render.height) &&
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
    if (effectSource_.empty() || initWithAllInOne_) return GetFragmentShaderText();
    const bool prePass = framework::InertiaPrePass(options_.genericInertia, static_cast<int>(viewport.width),
                                                   static_cast<int>(viewport.height));
    sdkProgramSlot_ = MainProgramSlotFor(prePass);
    return MainProgramText(sdkProgramSlot_);
}

// A NaN parameter fails each `>` test as it does in the shader (and `<=` for Volume_3D, whose
// block is skipped only when the value is at most 0.001).
int FXBase::MainProgramSlotFor(bool inertiaBound) const {
    namespace P = framework::param;
    namespace D = framework::fallback;
    if (effectSource_.empty()) return kAllInOneProgram;
    fx::ProgramVariant v;
    v.relief = options_.make3D && ParamValue(P::kStudio3D, D::kStudio3D) > 0.001f;
    v.volume = !(ParamValue(P::kVolume3D, D::kVolume3D) <= 0.001f);
    v.reveal = RevealWanted();
    if (options_.genericInertia && ParamValue(P::kInertia, D::kInertia) > 0.0f) {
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
    if (s.program.IsPending()) {
        // Started at GL initialisation: used once the driver reports its link completed, never
        // waited for, except the all-in-one program, which has no stand-in of its own.
        const bool concluded = slot == kAllInOneProgram ? (s.program.Settle(), true) : s.program.Poll();
        if (concluded && !s.program.IsReady()) s.failed = true;
    } else if (!s.program.IsReady() && !s.failed) {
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

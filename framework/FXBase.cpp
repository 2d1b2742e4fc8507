// The frame driver: GL initialisation and release, and RenderFrame, the list of stages a frame
// runs through. Each stage's method sits with its targets and programs under framework/stages/.
#include "framework/FXBase.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/ParamNames.h"
#include "framework/PassTimer.h"
#include "framework/math/RenderScale.h"
#include "framework/stages/Fallbacks.h"
#include "shaders/FrameworkPasses.h"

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
        {&maskDownsample_, shaders::kMaskDownsampleFS, !options_.motionGroup},
        {&fieldBlur_, shaders::kFieldBlurFS, true},
        {&maskMotion_, shaders::kMaskMotionFS, options_.motionGroup},
        {&physicsSignal_, shaders::kPhysicsSignalFS, true},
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
    centred_.Create();
    state_.backgroundCompile = ffglex::ParallelCompile::Available();
    if (state_.backgroundCompile) StartBackgroundPrograms();
    return FF_SUCCESS;
}

void FXBase::PollBackgroundPrograms() {
    if (!state_.backgroundCompile) return;
    for (ffglex::FFGLShader* p : {&stabiliseReveal_, &revealCount_, &blit_}) p->Poll();
    debris_.PollPrograms();
}

bool FXBase::ProgramSlotReachable(int slot) const {
    if (slot == kAllInOneProgram) return true;
    if (effectSource_.empty()) return false;
    const fx::ProgramVariant v = fx::ProgramVariant::FromIndex(slot);
    // Without a "Volume_3D" parameter the block stays in (the fallback value is 1).
    const bool volumeParam = GetParam(std::string(framework::param::kVolume3D)) != nullptr;
    return (!v.relief || options_.make3D) && (!v.reveal || options_.motionGroup) &&
           (v.inertia == fx::ProgramVariant::Inertia::Off || options_.genericInertia) &&
           (v.volume || volumeParam);
}

void FXBase::StartBackgroundPrograms() {
    const auto start = [](ffglex::FFGLShader& p, const std::string& vertex, const std::string& fragment) {
        if (!p.IsReady() && !p.IsPending()) p.Start(vertex, fragment);
    };
    // The stand-in first, so the driver has it in hand earliest; it is waited for below.
    const std::string vertex = GetVertexShaderText();
    std::vector<int> slots;
    if (sdkProgramSlot_ != kAllInOneProgram) slots.push_back(kAllInOneProgram);
    for (int slot = 0; slot < kAllInOneProgram; ++slot)
        if (slot != sdkProgramSlot_ && ProgramSlotReachable(slot)) slots.push_back(slot);
    for (int slot : slots)
        start(mainPrograms_[slot].program, vertex, BuildFragmentText(MainProgramText(slot)));
    start(blit_, shaders::kPassVS, shaders::kBlitFS);
    if (options_.motionGroup) {
        start(stabiliseReveal_, shaders::kPassVS, shaders::kStabilizeRevealFS);
        start(revealCount_, shaders::kPassVS, shaders::kRevealCountFS);
    }
    debris_.StartPrograms();
    // The all-in-one program stands in for every build still compiling, so frames must find it
    // ready: GL initialisation waits for it (and only for it) while the driver works on the rest.
    MainProgramSlot& standIn = mainPrograms_[kAllInOneProgram];
    if (standIn.program.IsPending() && !standIn.program.Finish()) standIn.failed = true;
}

void FXBase::ReleasePrograms() {
    for (ffglex::FFGLShader* p :
         {&maskDownsample_, &fieldBlur_, &maskMotion_, &physicsSignal_, &physics_, &stabilize_, &fieldStab_,
          &inertia_, &stabiliseReveal_, &revealCount_, &blit_}) {
        p->FreeGLResources();
    }
    for (MainProgramSlot& slot : mainPrograms_) {
        slot.program.FreeGLResources();
        slot.failed = false;
    }
}

void FXBase::ReleaseFramework() {
    ReleasePrograms();
    centred_.Release();
    Targets& t = targets_;
    t.fieldRaw.Release();
    t.fieldScratch.Release();
    t.maskPair.Release();
    t.maskMotion[0].Release();
    t.maskMotion[1].Release();
    t.motionPair.Release();
    t.physBoth[0].Release();
    t.physBoth[1].Release();
    t.physSignal.Release();
    t.physPair.Release();
    t.physVPair.Release();
    t.inertiaTarget.Release();
    t.stabPair.Release();
    t.revealPair.Release();
    t.stabChange[0].Release();
    t.stabChange[1].Release();
    t.revealChange.Release();
    framework::ReleaseSharedTarget(t.scaleSlot);
    debris_.Release();  // its programs and targets; the capture slot is ours
    framework::ReleaseSharedTarget(t.captureSlot);
    perf_.Release();

    state_.fieldSize = {};
    state_.stabSize = {};
    state_.scaleTargetSize = {};
    state_.stabActive = false;
    state_.revealActive = false;
    state_.revealCompileFailed = false;
    state_.blitCompileFailed = false;
    state_.backgroundCompile = false;
    // Warm-up countdowns, pair indices, the frame interval and the bar counter survive; the next
    // first frame re-creates the targets and restarts the countdowns that need it.
}

// --- The frame -------------------------------------------------------------------------------
//
// RenderFrame reads as the list of stages a frame runs through; each stage is one method. The
// stages share one FrameContext: what the first stage derives (sizes, the working input, the
// intervals) and what later stages add to it (the destination of the main pass).

FFResult FXBase::RenderFrame(FFGLProcessGL* frame) {
    using framework::PassTimer;
    FrameContext fc;
    if (!BeginFrame(frame, fc)) return FF_FAIL;
    const long blockingBefore = ffglex::ParallelCompile::BlockingCount();
    PollBackgroundPrograms();
    StabiliseInput(fc);  // stages/InputStage.cpp
    BuildMaskField(fc);  // stages/FieldStage.cpp, with the motion field
    RunPhysics(fc);      // stages/PhysicsStage.cpp
    glViewport(fc.hostVp[0], fc.hostVp[1], fc.hostVp[2], fc.hostVp[3]);
    OnFieldsReady();
    // The framework runs no pass in these three slots; they stay in the timer's line as zeros.
    PassTimer::Active().Start(kSlotHist);
    PassTimer::Active().Start(kSlotPre);
    PassTimer::Active().Start(kSlotState);
    PassTimer::Active().Start(kSlotMain);
    ChooseDestination(fc);  // stages/MainPassStage.cpp
    RunMainPass(fc);        // stages/MainPassStage.cpp
    Deliver(fc);            // stages/DeliverStage.cpp
    PassTimer::Active().EndFrame();
    perf_.EndFrame(fc.hostVp[2], fc.hostVp[3], fc.scale);
    state_.compileWaits += ffglex::ParallelCompile::BlockingCount() - blockingBefore;
    return FF_SUCCESS;
}

float FXBase::renderScaleFactor(int hostWidth, int hostHeight) {
    return framework::RenderScaleFor(ParamValue(framework::param::kRenderScale, framework::kScaleAuto),
                                     hostWidth, hostHeight);
}

bool FXBase::BeginFrame(FFGLProcessGL* frame, FrameContext& fc) {
    namespace P = framework::param;
    namespace D = framework::fallback;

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

    // Field size, from the stored viewport; its longer side is bounded, so any aspect renders.
    fc.field = framework::FieldSize(currentViewport.width, currentViewport.height);
    if (!AllocateFieldTargets(fc.field.width, fc.field.height)) return false;
    fc.texelX = 1.0f / static_cast<float>(fc.field.width);
    fc.texelY = 1.0f / static_cast<float>(fc.field.height);

    facts_ = FrameFacts{};
    facts_.maxUV[0] = fc.maxU;
    facts_.maxUV[1] = fc.maxV;
    facts_.fieldSize = fc.field;

    // Held at the last label ("Luma Key"): a value between labels must not reach mode 2 below.
    fc.maskMode = std::clamp(std::floor(ParamValue(P::kMaskSource, D::kMaskSource) + 0.5f), 0.0f, 1.0f);
    fc.scope = ParamValue(P::kScope, D::kScope);
    if (fc.scope < 0.5f) fc.maskMode = 2.0f;
    fc.lumaKey = ParamValue(P::kLumaKey, D::kLumaKey);

    // Host viewport and render scale.
    glGetIntegerv(GL_VIEWPORT, fc.hostVp);
    perf_.BeginFrame();
    fc.scale = renderScaleFactor(fc.hostVp[2], fc.hostVp[3]);
    fc.render = framework::RenderSize(fc.hostVp[2], fc.hostVp[3], fc.scale);
    std::copy(fc.hostVp, fc.hostVp + 4, facts_.hostViewport);
    facts_.scale = fc.scale;
    facts_.renderSize = fc.render;

    fc.prePass = framework::InertiaPrePass(options_.genericInertia, fc.render.width, fc.render.height);
    facts_.inertiaPrePass = fc.prePass;

    // The passes before the physics use last frame's interval.
    fc.dtPrev = state_.interval.Value();
    fc.edgeSmooth = ParamValue(P::kEdgeSmooth, D::kEdgeSmooth);
    return true;
}

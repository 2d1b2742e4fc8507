// The frame driver: GL initialisation and release of the stages, and RenderFrame, the list of
// stages a frame runs through.
#include "framework/FXBase.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/PassTimer.h"
#include "framework/math/RenderScale.h"

FXBase::FXBase()
    : main_(options_, *this, shader, {[this] { OnBeforeMainDraw(); }, [this] { OnAfterMainDraw(); }}) {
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
    for (framework::Stage* stage : stages_) {
        if (!stage->Init()) {
            // The SDK's release path calls ReleaseFramework too; releasing here keeps this
            // all-or-nothing even for a caller that does not.
            ReleaseFramework();
            return FF_FAIL;
        }
    }
    centred_.Create();
    backgroundCompile_ = ffglex::ParallelCompile::Available();
    if (backgroundCompile_) {
        for (framework::Stage* stage : stages_) stage->StartPrograms();
        main_.FinishStandIn();
    }
    return FF_SUCCESS;
}

void FXBase::ReleaseFramework() {
    for (framework::Stage* stage : stages_) stage->Release();
    centred_.Release();
    perf_.Release();
    backgroundCompile_ = false;
}

// --- The frame -------------------------------------------------------------------------------

FFResult FXBase::RenderFrame(FFGLProcessGL* frame) {
    using framework::PassTimer;
    framework::FrameContext fc;
    framework::FrameGL gl;
    fc.gl = &gl;
    if (!BeginFrame(frame, fc)) return FF_FAIL;
    const long blockingBefore = ffglex::ParallelCompile::BlockingCount();
    if (backgroundCompile_)
        for (framework::Stage* stage : stages_) stage->PollPrograms();

    input_.Run(fc);    // stabilised input and reveal history
    field_.Run(fc);    // mask field and motion field
    physics_.Run(fc);  // body velocity, spring, inertia low-pass
    gl.BindHostFramebuffer();
    gl.HostViewportBack();
    OnFieldsReady();
    // The framework runs no pass in these three slots; they stay in the timer's line.
    PassTimer::Active().Start(framework::kSlotHist);
    PassTimer::Active().Start(framework::kSlotPre);
    PassTimer::Active().Start(framework::kSlotState);
    deliver_.Prepare(fc);  // where the main pass draws
    fc.mainProgramWanted = MainProgramSlotFor(fc.inertiaField != 0);
    main_.Run(fc);     // the effect program
    deliver_.Run(fc);  // scale blit or debris

    gl.End();
    EndFrame(fc);
    compileWaits_ += ffglex::ParallelCompile::BlockingCount() - blockingBefore;
    return FF_SUCCESS;
}

float FXBase::renderScaleFactor(int hostWidth, int hostHeight) {
    return framework::RenderScaleFor(ParamValue(framework::Name(framework::Param::RenderScale),
                                                framework::Definition(framework::Param::RenderScale).fallback),
                                     hostWidth, hostHeight);
}

bool FXBase::BeginFrame(FFGLProcessGL* frame, framework::FrameContext& fc) {
    using framework::Param;

    // Nothing, not even instance state, is touched for a frame without input.
    if (!frame || frame->numInputTextures == 0 || !frame->inputTextures || !frame->inputTextures[0]) {
        return false;
    }
    const FFGLTexture& input = *frame->inputTextures[0];
    fc.centred = centred_.Name();
    fc.hardware = {static_cast<int>(input.HardwareWidth), static_cast<int>(input.HardwareHeight)};
    // A zero hardware size would make maxUV infinite; treat it as 1 as the stab size does.
    fc.maxU = static_cast<float>(input.Width) / static_cast<float>(std::max<FFUInt32>(input.HardwareWidth, 1));
    fc.maxV = static_cast<float>(input.Height) / static_cast<float>(std::max<FFUInt32>(input.HardwareHeight, 1));
    fc.hostInput = input.Handle;
    fc.workingInput = input.Handle;

    // Field size, from the stored viewport; its longer side is bounded, so any aspect renders.
    fc.field = framework::FieldSize(currentViewport.width, currentViewport.height);
    if (!field_.Allocate(fc.field) || !physics_.Allocate(fc.field)) return false;
    fc.texelX = 1.0f / static_cast<float>(fc.field.width);
    fc.texelY = 1.0f / static_cast<float>(fc.field.height);

    fc.params = framework::FrameParams::Read(*this);
    // A value between labels is stored as sent; the mask mode holds it at the last label ("Luma
    // Key"), so it never reaches the mode 2 that only "Full Frame" sets.
    const float lastSource = static_cast<float>(framework::Definition(Param::MaskSource).labels.size() - 1);
    fc.maskMode = fc.params[Param::Scope] < 0.5f
                      ? 2.0f
                      : std::clamp(std::floor(fc.params[Param::MaskSource] + 0.5f), 0.0f, lastSource);

    // What the host has bound, read once; the frame puts it back before it returns. Host viewport
    // and render scale.
    fc.gl->Begin(quad);
    std::copy(fc.gl->HostViewport(), fc.gl->HostViewport() + 4, fc.hostVp);
    perf_.BeginFrame();
    fc.scale = renderScaleFactor(fc.hostVp[2], fc.hostVp[3]);
    fc.render = framework::RenderSize(fc.hostVp[2], fc.hostVp[3], fc.scale);
    fc.prePass = framework::InertiaPrePass(options_.genericInertia, fc.render.width, fc.render.height);

    // The passes before the physics use last frame's interval.
    fc.dtPrev = physics_.Interval().Value();
    fc.hostTime = hostTime;
    fc.beatClock = beat_.Advance(barPhase);
    return true;
}

void FXBase::EndFrame(const framework::FrameContext& fc) {
    framework::PassTimer::Active().EndFrame();
    perf_.EndFrame(fc.hostVp[2], fc.hostVp[3], fc.scale);
    facts_ = FrameFacts{};
    facts_.maxUV[0] = fc.maxU;
    facts_.maxUV[1] = fc.maxV;
    std::copy(fc.hostVp, fc.hostVp + 4, facts_.hostViewport);
    facts_.scale = fc.scale;
    facts_.renderSize = fc.render;
    facts_.fieldSize = fc.field;
    facts_.inertiaPrePass = fc.prePass;
    facts_.stabilised = fc.stabilised;
    facts_.revealPass = fc.revealPass;
    facts_.workingInput = fc.workingInput;
    facts_.beatClock = fc.beatClock;
    facts_.destination = fc.destination;
    facts_.mainProgramWanted = fc.mainProgramWanted;
    facts_.mainProgramUsed = fc.mainProgramUsed;
}

// --- The effect program's builds -------------------------------------------------------------

FFResult FXBase::InitGL(const FFGLViewport* viewport) {
    initWithAllInOne_ = false;
    if (Effect::InitGL(viewport) == FF_SUCCESS) return FF_SUCCESS;
    if (!viewport || main_.SdkSlot() == kAllInOneProgram) return FF_FAIL;
    // The failed attempt released everything it made. Frames that want the failed build try it
    // once more, latch the failure and draw with `shader`.
    initWithAllInOne_ = true;
    return Effect::InitGL(viewport);
}

std::string FXBase::FragmentTextForInit(const FFGLViewport& viewport) {
    main_.SetSdkSlot(kAllInOneProgram);
    if (!main_.HasEffectSource() || initWithAllInOne_) return GetFragmentShaderText();
    const bool prePass = framework::InertiaPrePass(options_.genericInertia, static_cast<int>(viewport.width),
                                                   static_cast<int>(viewport.height));
    main_.SetSdkSlot(MainProgramSlotFor(prePass));
    return main_.ProgramText(main_.SdkSlot());
}

// A NaN parameter fails each `>` test as it does in the shader (and `<=` for Volume_3D, whose
// block is skipped only when the value is at most 0.001).
int FXBase::MainProgramSlotFor(bool inertiaBound) const {
    using framework::Param;
    if (!main_.HasEffectSource()) return kAllInOneProgram;
    const framework::FrameParams params = framework::FrameParams::Read(*this);
    fx::ProgramVariant v;
    v.relief = options_.make3D && params[Param::Studio3D] > 0.001f;
    v.volume = !(params[Param::Volume3D] <= 0.001f);
    v.reveal = framework::InputStage::RevealWanted(params, options_.motionGroup);
    if (options_.genericInertia && params[Param::Inertia] > 0.0f)
        v.inertia = inertiaBound ? fx::ProgramVariant::Inertia::PrePass : fx::ProgramVariant::Inertia::Taps;
    return v.Index();
}

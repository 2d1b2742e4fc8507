// Stage: delivery of the main pass's picture to the host's framebuffer, when it was not drawn
// there: the scale blit (its program compiled on first need) or the debris passes, whose system
// the capture target feeds.
#include "framework/FXBase.h"
#include "framework/ParamNames.h"
#include "framework/PassTimer.h"
#include "framework/stages/Fallbacks.h"
#include "shaders/FrameworkPasses.h"

using framework::PassRecord;
using framework::RunPass;

bool FXBase::EnsureBlitProgram() {
    if (!blit_.IsReady() && !state_.blitCompileFailed) {
        // Started at GL initialisation, it is settled (waited for only if unfinished).
        const bool ok = blit_.IsPending() ? blit_.Settle() : blit_.Compile(shaders::kPassVS, shaders::kBlitFS);
        if (!ok) state_.blitCompileFailed = true;
    }
    return blit_.IsReady();
}

void FXBase::Deliver(const FrameContext& fc) {
    // The scaled picture goes up to the host viewport in one draw; the linear filter scales it.
    framework::PassTimer::Active().Start(kSlotBlit);
    if (fc.destination == Destination::ScaleTarget) {
        glViewport(fc.hostVp[0], fc.hostVp[1], fc.hostVp[2], fc.hostVp[3]);
        PassRecord blit;
        blit.program = &blit_;
        blit.textures = {{0, "src", fc.mainTarget->texture}};
        RunPass(blit, quad);
    }
    framework::PassTimer::Active().Start(kSlotDebris);
    if (fc.destination == Destination::DebrisCapture) RunDebris();
}

bool FXBase::PrepareDebris(int width, int height) {
    namespace D = framework::fallback;
    // The drawing program is compiled for the shape of the material RunDebris() will select.
    const int material =
        debris::SelectMaterial(ParamValue(framework::param::kMaterial, D::kMaterial), options_.autoMaterial);
    return debris_.Prepare(width, height, targets_.captureSlot, debris::Material(material).mShape);
}

void FXBase::RunDebris() {
    namespace P = framework::param;
    namespace D = framework::fallback;
    const framework::RenderTarget* capture = targets_.captureSlot.Target();
    if (!capture || !capture->Exists()) return;
    debris::DebrisFrame frame;
    frame.maskField = targets_.maskPair.Newest().texture;
    frame.physField = targets_.physPair.Newest().texture;
    frame.motionField = options_.motionGroup ? targets_.motionPair.Newest().texture : 0;
    frame.dt = state_.interval.Value();
    frame.material = ParamValue(P::kMaterial, D::kMaterial);
    frame.autoMaterial = options_.autoMaterial;
    frame.params.amount = ParamValue(P::kDebris, D::kDebris);
    frame.params.collide = ParamValue(P::kCollide, D::kCollide);
    frame.params.ground = ParamValue(P::kGround, D::kGround);
    frame.params.inertia = ParamValue(P::kInertia, D::kInertia);
    for (int k = 0; k < 4; ++k) frame.hostViewport[k] = facts_.hostViewport[k];
    debris_.Run(frame, capture->texture, quad);
}

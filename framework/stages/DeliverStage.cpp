#include "framework/stages/DeliverStage.h"

#include "framework/PassTimer.h"
#include "framework/gpu/OffscreenPass.h"
#include "framework/math/RenderScale.h"

namespace framework {

const std::string& DeliverStage::BlitText() {
    static const std::string text = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
void main()
{
    fragColor = texture(src, uv);
}
)";
    return text;
}

void DeliverStage::StartPrograms() {
    if (!blit_.IsReady() && !blit_.IsPending()) blit_.Start(PassVertexText(), BlitText());
    debris_.StartPrograms();
}

void DeliverStage::PollPrograms() {
    blit_.Poll();
    debris_.PollPrograms();
}

void DeliverStage::Release() {
    blit_.FreeGLResources();
    blitCompileFailed_ = false;
    ReleaseSharedTarget(scaleSlot_);
    scaleTargetSize_ = {};
    debris_.Release();
    ReleaseSharedTarget(captureSlot_);
}

bool DeliverStage::EnsureBlitProgram() {
    if (!blit_.IsReady() && !blitCompileFailed_) {
        // Started at GL initialisation, it is settled (waited for only if unfinished).
        const bool ok = blit_.IsPending() ? blit_.Settle() : blit_.Compile(PassVertexText(), BlitText());
        if (!ok) blitCompileFailed_ = true;
    }
    return blit_.IsReady();
}

int DeliverStage::MaterialNow(const FrameContext& fc) const {
    return debris::SelectMaterial(fc.params[Param::Material], options_.autoMaterial);
}

void DeliverStage::Prepare(FrameContext& fc) {
    fc.mainTarget = nullptr;
    fc.destination = Destination::Host;
    const bool debrisOn = RoundHalfAway(fc.params[Param::Material]) != 0 && fc.params[Param::Debris] > 0.001f;
    // The drawing program is compiled for the shape of the material Run() will select.
    if (debrisOn &&
        debris_.Prepare(fc.render.width, fc.render.height, captureSlot_, debris::Material(MaterialNow(fc)).mShape) &&
        captureSlot_.Target() && captureSlot_.Target()->Exists()) {
        fc.mainTarget = captureSlot_.Target();
        fc.destination = Destination::DebrisCapture;
    } else if (fc.scale < kFullScale) {
        if (EnsureBlitProgram() && AcquireSharedTarget(scaleSlot_, fc.render.width, fc.render.height)) {
            scaleTargetSize_ = fc.render;
            fc.mainTarget = scaleSlot_.Target();
            fc.destination = Destination::ScaleTarget;
        } else {
            scaleTargetSize_ = {};
        }
    }
}

void DeliverStage::Run(const FrameContext& fc) {
    PassTimer::Active().Start(kSlotBlit);
    if (fc.destination == Destination::ScaleTarget) {
        PassRecord blit;
        blit.program = &blit_;
        blit.textures = {{0, "src", fc.mainTarget->texture}};
        RunPass(blit, *fc.gl);
    }
    PassTimer::Active().Start(kSlotDebris);
    if (fc.destination != Destination::DebrisCapture) return;
    const RenderTarget* capture = captureSlot_.Target();
    if (!capture || !capture->Exists()) return;
    debris::DebrisFrame frame;
    frame.maskField = fc.maskField;
    frame.physField = fc.physField;
    frame.motionField = fc.motionField;
    frame.dt = fc.dt;
    frame.material = fc.params[Param::Material];
    frame.autoMaterial = options_.autoMaterial;
    frame.params.amount = fc.params[Param::Debris];
    frame.params.collide = fc.params[Param::Collide];
    frame.params.ground = fc.params[Param::Ground];
    frame.params.inertia = fc.params[Param::Inertia];
    for (int k = 0; k < 4; ++k) frame.hostViewport[k] = fc.hostVp[k];
    debris_.Run(frame, capture->texture, *fc.gl);
}

}  // namespace framework

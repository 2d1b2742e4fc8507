// Stage: where the main pass draws, and the delivery of its picture to the host's framebuffer when
// it did not draw there. Debris on: the main pass draws into the debris capture target (from the
// shared pool), and the debris passes draw the final frame. A render scale below full: it draws into
// the shared scale target, and one blit takes it up to the host viewport, the texture's linear
// filter scaling it. Otherwise it draws straight into the host's framebuffer.
#pragma once

#include <string>

#include "ffgl/FFGLExtensions.h"
#include "framework/FrameContext.h"
#include "framework/ProgramAssembly.h"
#include "framework/debris/DebrisSystem.h"
#include "framework/gpu/SharedTargetPool.h"
#include "framework/stages/Stage.h"

namespace framework {

class DeliverStage : public Stage {
public:
    explicit DeliverStage(const fx::EffectOptions& options) : options_(options) {}

    void StartPrograms() override;  // the blit and every debris program
    void PollPrograms() override;
    // Programs, the debris system's targets and both shared-target slots.
    void Release() override;

    // Chooses the main pass's destination: sets fc.mainTarget and fc.destination.
    void Prepare(FrameContext& fc);
    // The blit or the debris frame, into the host's framebuffer at the host viewport.
    void Run(const FrameContext& fc);

    // Fragment text of the blit (with the pass vertex stage): src (unit 0) -> its texel at uv.
    static const std::string& BlitText();

    // Inspection for tests and diagnostics.
    const SharedTargetSlot& ScaleSlot() const { return scaleSlot_; }
    const SharedTargetSlot& CaptureSlot() const { return captureSlot_; }
    Size ScaleTargetSize() const { return scaleTargetSize_; }
    const debris::DebrisSystem& Debris() const { return debris_; }
    debris::DebrisSystem& Debris() { return debris_; }  // tests: planted pieces, substituted texts

private:
    bool EnsureBlitProgram();
    int MaterialNow(const FrameContext& fc) const;  // the debris preset this frame selects

    const fx::EffectOptions& options_;
    ffglex::FFGLShader blit_;
    bool blitCompileFailed_ = false;
    SharedTargetSlot scaleSlot_;
    Size scaleTargetSize_;  // 0 when no scale target is in use
    SharedTargetSlot captureSlot_;
    debris::DebrisSystem debris_;  // its own programs and targets; the capture slot is ours
};

}  // namespace framework

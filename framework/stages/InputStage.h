// Stage: input stabilisation and the reveal history.
//
// When "Scope" is "Person" with "Edge_Smooth" on, or motion reveal is on, the input's alpha is
// stabilised over time into a pair at the stab size (the input's own size, or the render size when
// the main pass renders reduced), and every later pass of the frame reads that stabilised input.
// With reveal on, the same pass also writes each point's change test into a one-target change store
// (a second colour attachment), and a 3x3 count over the stored answers updates the reveal history.
// The reveal programs are compiled on first need (or started in the background at GL
// initialisation); a failed compile is latched until Release().
#pragma once

#include <string>

#include "ffgl/FFGLExtensions.h"
#include "framework/FrameContext.h"
#include "framework/ProgramAssembly.h"
#include "framework/gpu/RenderTarget.h"
#include "framework/stages/Stage.h"

namespace framework {

class InputStage : public Stage {
public:
    explicit InputStage(const fx::EffectOptions& options) : options_(options) {}

    bool Init() override;  // the plain stabiliser
    void StartPrograms() override;
    void PollPrograms() override;
    // Targets and latches; the warm-up countdowns and the pair indices survive.
    void Release() override;

    // Stabilises (when wanted) and updates the reveal history; sets workingInput, stabilised,
    // revealField and revealPass.
    void Run(FrameContext& fc);

    // "Motion_Mode" is "Motion" with a "Motion" amount above 0.001 (and the effect has the group).
    static bool RevealWanted(const FrameParams& params, bool motionGroup);

    // Fragment texts (with the pass vertex stage). Stabiliser: inputTexture (unit 0), prevTex (1);
    // amin, warm. The reveal form adds thr and writes the change test at location 1. Change test
    // alone: curTex (0), prevTex (1); thr. Count: changeTex (0), histTex (1); texel, decay, warm.
    static const std::string& StabiliseText();
    static const std::string& StabiliseRevealText();
    static const std::string& RevealChangeText();
    static const std::string& RevealCountText();

    // Inspection for tests and diagnostics.
    const TargetPair& StabPair() const { return stabPair_; }
    const TargetPair& RevealPair() const { return revealPair_; }
    bool Active() const { return stabActive_; }
    Size StabSizeNow() const { return stabSize_; }
    int StabWarm() const { return stabWarm_; }

private:
    bool EnsureRevealPrograms();
    bool EnsureRevealTargets(Size stab);
    void Stabilise(FrameContext& fc, Size stab, float amin, bool reveal);

    const fx::EffectOptions& options_;
    ffglex::FFGLShader stabilise_, stabiliseReveal_, revealCount_;
    TargetPair stabPair_;
    TargetPair revealPair_;
    RenderTarget revealChange_;   // the change test per point (r: 0 or 1), stab size
    DualTarget stabChange_[2];    // stabPair_[k] and revealChange_, written by one pass
    Size stabSize_;               // size stabPair_ was last created for
    bool stabActive_ = false;
    bool revealActive_ = false;
    int stabWarm_ = 2, revealWarm_ = 2;
    bool revealCompileFailed_ = false;
};

}  // namespace framework

// Stage: the mask field and the motion field, at field size (480 x h from the stored viewport).
//
//   downsample   the working input's four taps per field texel -> mask r, luma x alpha a; with the
//                motion group the same pass also writes the next motion field (second attachment)
//   blur x, y    one program for both directions: r into a soft g and a wide b, then g and b again
//   stabiliser   per channel towards the previous field, large changes at once -> the mask pair
//
// Field layouts: mask field r mask, g soft blur, b wide blur, a luma x alpha; motion field r
// history, g raw change, b luma.
#pragma once

#include <string>

#include "ffgl/FFGLExtensions.h"
#include "framework/FrameContext.h"
#include "framework/ProgramAssembly.h"
#include "framework/gpu/RenderTarget.h"
#include "framework/stages/Stage.h"

namespace framework {

class FieldStage : public Stage {
public:
    explicit FieldStage(const fx::EffectOptions& options) : options_(options) {}

    bool Init() override;
    // Targets and programs; the warm-up countdowns and the pair indices survive.
    void Release() override;

    // The field targets for this size (re-made, and the histories restarted, when it changes).
    // False when one could not be made: the frame fails, and the next one re-creates the set.
    bool Allocate(Size field);

    // The whole stage: Downsample, Blur, Stabilise; sets maskField and motionField.
    void Run(FrameContext& fc);
    // Its steps, for tests that look at one pass's result (in RawField() after the first two).
    void Downsample(const FrameContext& fc);
    void Blur(const FrameContext& fc);
    void Stabilise(const FrameContext& fc);

    // Fragment texts (with the pass vertex stage). Downsample: inputTexture (unit 0); maxUV,
    // fieldTexel, maskMode, lumaKey. Motion: inputTexture (0), prevTex (1); maxUV, fieldTexel, sens,
    // decay, warm. Mask and motion: both, mask at location 0, motion at 1. Blur: src (0), srcWide (1)
    // = src; dir, passIndex (0 across, 1 down). Stabiliser: curTex (0), prevTex (1); amin, warm.
    static const std::string& MaskDownsampleText();
    static const std::string& MotionFieldText();
    static const std::string& MaskMotionText();
    static const std::string& BlurText();
    static const std::string& StabiliserText();

    // Inspection for tests and diagnostics.
    const RenderTarget& RawField() const { return fieldRaw_; }
    const RenderTarget& Scratch() const { return fieldScratch_; }
    const TargetPair& MaskPair() const { return maskPair_; }
    const TargetPair& MotionPair() const { return motionPair_; }
    Size AllocatedSize() const { return size_; }
    int FieldWarm() const { return fieldWarm_; }
    int MotionWarm() const { return motionWarm_; }

private:
    const fx::EffectOptions& options_;
    ffglex::FFGLShader maskDownsample_, maskMotionProgram_, blur_, stabiliser_;
    RenderTarget fieldRaw_, fieldScratch_;
    TargetPair maskPair_;
    TargetPair motionPair_;     // only with the motion group
    DualTarget maskMotion_[2];  // fieldRaw_ and motionPair_[k], written by one pass
    Size size_;                 // size the targets were last created for
    int fieldWarm_ = 2, motionWarm_ = 2;
};

}  // namespace framework

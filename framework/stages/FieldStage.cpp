// Stage: the mask field (downsample, two blurs, temporal stabiliser) and the motion field, with
// the field-sized targets every later stage reads, allocated together.
#include "framework/FXBase.h"
#include "framework/ParamNames.h"
#include "framework/PassTimer.h"
#include "framework/stages/Fallbacks.h"
#include "shaders/FrameworkPasses.h"

using framework::PassRecord;
using framework::PassUniform;
using framework::RunPass;
using framework::Size;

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
        // Re-made with the textures: a dual target borrows them.
        if (!t.maskMotion[0].Create(t.fieldRaw, t.motionPair[0]) ||
            !t.maskMotion[1].Create(t.fieldRaw, t.motionPair[1]))
            return fail();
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
    const int pad = 2 * shaders::kPhysicsSignalPad;  // the border's continuations on every side
    if (!t.physSignal.Create(width + pad, height + pad, GL_RGBA32F)) return fail();
    // Clearing goes through glClear, which ignores the viewport; the caller's viewport is untouched.
    state_.physWarm = 2;
    state_.interval.Invalidate();
    return true;
}

void FXBase::BuildMaskField(const FrameContext& fc) {
    namespace P = framework::param;
    namespace D = framework::fallback;
    Targets& t = targets_;
    framework::PassTimer::Active().Start(kSlotFields);

    // With the motion group the motion field shares the downsample's input taps: one pass writes
    // fieldRaw and the next motion field together.
    PassRecord down;
    down.textures = {{0, "inputTexture", fc.workingInput}};
    down.uniforms = {PassUniform::Vec2("maxUV", fc.maxU, fc.maxV),
                     PassUniform::Vec2("fieldTexel", fc.texelX, fc.texelY),
                     PassUniform::Float("maskMode", fc.maskMode), PassUniform::Float("lumaKey", fc.lumaKey)};
    if (options_.motionGroup) {
        down.program = &maskMotion_;
        down.target = &t.maskMotion[1 - t.motionPair.index].View();
        down.textures.push_back({1, "prevTex", t.motionPair.Current().texture, Centred()});
        down.uniforms.push_back(PassUniform::Float("sens", ParamValue(P::kMotionSens, D::kMotionSens)));
        down.uniforms.push_back(PassUniform::Float(
            "decay", fxanalysis::DecayForFrame(ParamValue(P::kMotionDecay, D::kMotionDecay), fc.dtPrev)));
        down.uniforms.push_back(PassUniform::Float("warm", state_.motionWarm <= 0 ? 1.0f : 0.0f));
        if (RunPass(down, quad)) {
            t.motionPair.Swap();
            if (state_.motionWarm > 0) --state_.motionWarm;
        }
    } else {
        down.program = &maskDownsample_;
        down.target = &t.fieldRaw;
        RunPass(down, quad);
    }

    // Every tap below lands on a texel centre, but only the wide blur and the histories (motion
    // above, the stabiliser's previous field) read through the centred sampler. The narrow blur and
    // the stabiliser's current field keep the texture's filtering: the mask's one-texel edges make
    // the picture answer even to the rounding-sized weight a filtered tap gives the neighbour
    // there (the stored frames moved by up to 90/255 without it).
    PassRecord blurX;
    blurX.program = &fieldBlur_;
    blurX.target = &t.fieldScratch;
    blurX.textures = {{0, "src", t.fieldRaw.texture}, {1, "srcWide", t.fieldRaw.texture, Centred()}};
    blurX.uniforms = {PassUniform::Vec2("dir", fc.texelX, 0.0f), PassUniform::Float("passIndex", 0.0f)};
    RunPass(blurX, quad);

    PassRecord blurY;
    blurY.program = &fieldBlur_;
    blurY.target = &t.fieldRaw;
    blurY.textures = {{0, "src", t.fieldScratch.texture}, {1, "srcWide", t.fieldScratch.texture, Centred()}};
    blurY.uniforms = {PassUniform::Vec2("dir", 0.0f, fc.texelY), PassUniform::Float("passIndex", 1.0f)};
    RunPass(blurY, quad);

    PassRecord stab;
    stab.program = &fieldStab_;
    stab.target = &t.maskPair.Other();
    stab.textures = {{0, "curTex", t.fieldRaw.texture},
                     {1, "prevTex", t.maskPair.Current().texture, Centred()}};
    stab.uniforms = {PassUniform::Float("amin", fxanalysis::FieldStabAmin(fc.edgeSmooth, fc.dtPrev)),
                     PassUniform::Float("warm", state_.fieldWarm <= 0 ? 1.0f : 0.0f)};
    if (RunPass(stab, quad)) {
        t.maskPair.Swap();
        if (state_.fieldWarm > 0) --state_.fieldWarm;
    }
}

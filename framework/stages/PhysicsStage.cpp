// Stage: body physics (velocity estimate and inertial spring) and, for big outputs, the inertia
// low-pass. The physics pair, its spring-state twin, the framebuffer writing both at once and the
// tracked signal's field are allocated with the field targets (FieldStage.cpp).
#include <algorithm>

#include "framework/FXBase.h"
#include "framework/ParamNames.h"
#include "framework/stages/Fallbacks.h"
#include "shaders/FrameworkPasses.h"

using framework::PassRecord;
using framework::PassUniform;
using framework::RunPass;

void FXBase::RunPhysics(FrameContext& fc) {
    Targets& t = targets_;
    // This frame's interval; everything from here on uses it.
    const float dt = state_.interval.Advance(hostTime);
    const float inertiaAmount = ParamValue(framework::param::kInertia, framework::fallback::kInertia);

    // The tracked signal's differences once per field texel, then one pass that writes both
    // halves of the new state (physPair and physVPair) from the same inputs.
    // Taps on texel centres read through the centred sampler: all of the signal pass's, and the
    // physics pass's of physVTex (its window and neighbour taps fall between texels).
    PassRecord signal;
    signal.program = &physicsSignal_;
    signal.target = &t.physSignal;
    signal.textures = {{0, "fieldTex", t.maskPair.Newest().texture, Centred()},
                       {1, "physVTex", t.physVPair.Current().texture, Centred()}};
    const float pad = static_cast<float>(shaders::kPhysicsSignalPad);
    signal.uniforms = {PassUniform::Vec2("fieldTexel", fc.texelX, fc.texelY),
                       PassUniform::Float("signalPad", pad)};

    PassRecord phys;
    phys.program = &physics_;
    phys.target = &t.physBoth[1 - t.physPair.index].View();
    phys.textures = {{0, "fieldTex", t.maskPair.Newest().texture},
                     {1, "physTex", t.physPair.Current().texture},
                     {2, "physVTex", t.physVPair.Current().texture, Centred()},
                     {3, "signalTex", t.physSignal.texture}};
    phys.uniforms = {PassUniform::Vec2("fieldTexel", fc.texelX, fc.texelY),
                     PassUniform::Float("signalPad", pad), PassUniform::Float("dt", dt),
                     PassUniform::Float("warm", state_.physWarm <= 0 ? 1.0f : 0.0f),
                     PassUniform::Float("inertia", inertiaAmount)};
    if (RunPass(signal, quad) && RunPass(phys, quad)) {
        t.physPair.Swap();
        t.physVPair.Swap();
        if (state_.physWarm > 0) --state_.physWarm;
    }

    // The inertia low-pass, once per frame at field size, for big outputs only.
    if (fc.prePass && inertiaAmount > 0.0f && t.inertiaTarget.Exists()) {
        PassRecord low;
        low.program = &inertia_;
        low.target = &t.inertiaTarget;
        low.textures = {{0, "physTex", t.physPair.Newest().texture}};
        low.uniforms = {PassUniform::Float(
            "aspYX", static_cast<float>(fc.hostVp[3]) / static_cast<float>(std::max(fc.hostVp[2], 1)))};
        RunPass(low, quad);
    }
    fc.inertiaBound = options_.genericInertia && fc.prePass && t.inertiaTarget.Exists();
}

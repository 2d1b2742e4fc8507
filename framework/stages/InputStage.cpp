// Stage: input stabilisation and the reveal history, with the stabilised pair, the reveal pair and
// the change store they draw into, and the reveal programs (compiled on first need).
#include "framework/FXBase.h"
#include "framework/ParamNames.h"
#include "framework/PassTimer.h"
#include "framework/stages/Fallbacks.h"
#include "shaders/FrameworkPasses.h"

using framework::PassRecord;
using framework::PassUniform;
using framework::RunPass;
using framework::Size;

bool FXBase::RevealWanted() const {
    namespace P = framework::param;
    namespace D = framework::fallback;
    return options_.motionGroup && ParamValue(P::kMotionMode, D::kMotionMode) > 0.5f &&
           ParamValue(P::kMotion, D::kMotion) > 0.001f;
}

void FXBase::StabiliseInput(FrameContext& fc) {
    framework::PassTimer::Active().Start(kSlotStab);
    const float amin = fxanalysis::EdgeSmoothAmin(fc.edgeSmooth, fc.dtPrev);
    const bool reveal = RevealWanted();
    const bool person = fc.scope >= 0.5f;
    const bool stabilise = (person && fc.edgeSmooth > 0.001f) || reveal;
    if (stabilise && !state_.stabActive) {
        state_.stabWarm = 2;
        state_.revealWarm = 2;
    }
    if (reveal && !state_.revealActive) {
        state_.revealWarm = 2;
        // The history of an earlier reveal period is still in the pair; read as a trail it
        // would show the effect where nothing moves now. Reveal starts from nothing, as it does
        // with a freshly allocated pair.
        if (targets_.revealPair.BothExist()) {
            framework::ClearTarget(targets_.revealPair[0]);
            framework::ClearTarget(targets_.revealPair[1]);
        }
    }
    state_.stabActive = stabilise;
    state_.revealActive = stabilise && reveal;

    if (stabilise) {
        const Size stab = framework::StabSize(fc.hardware.width, fc.hardware.height, fc.scale, fc.render);
        RunStabilisation(fc.hostInput, fc.hardware, stab, amin, reveal, fc.dtPrev, fc.workingInput);
    }
    facts_.workingInput = fc.workingInput;
}

// False (latched until GL de-initialisation) when one of the two does not compile.
bool FXBase::EnsureRevealPrograms() {
    if (state_.revealCompileFailed) return false;
    // Programs started at GL initialisation are settled (no stand-in: waited for if unfinished).
    const auto ensure = [](ffglex::FFGLShader& p, const char* fragment) {
        if (p.IsReady()) return true;
        return p.IsPending() ? p.Settle() : p.Compile(shaders::kPassVS, fragment);
    };
    if (!ensure(stabiliseReveal_, shaders::kStabilizeRevealFS) ||
        !ensure(revealCount_, shaders::kRevealCountFS))
        state_.revealCompileFailed = true;
    return !state_.revealCompileFailed;
}

void FXBase::RunStabilisation(GLuint hostInput, Size hardware, Size stab, float amin, bool reveal,
                              float dtPrev, GLuint& workingInput) {
    namespace P = framework::param;
    namespace D = framework::fallback;
    Targets& t = targets_;
    if (stab != state_.stabSize || !t.stabPair.BothExist()) {
        t.revealPair.Release();
        t.stabChange[0].Release();
        t.stabChange[1].Release();
        t.revealChange.Release();
        state_.stabWarm = 2;
        state_.revealWarm = 2;
        if (!t.stabPair.Create(stab.width, stab.height, GL_RGBA8)) {
            // Forget the size so a later frame retries the whole pair rather than running with
            // one member missing.
            state_.stabSize = {};
            return;
        }
        state_.stabSize = stab;
    }

    bool revealOn = false;
    if (reveal && EnsureRevealPrograms()) {
        if (!t.revealPair[0].Exists() || !t.revealPair[1].Exists()) {
            state_.revealWarm = 2;
            if (t.revealPair.Create(stab.width, stab.height, GL_RGBA8)) {
                // The history pass blends into what it reads: start from nothing rather than
                // from uninitialised memory.
                framework::ClearTarget(t.revealPair[0]);
                framework::ClearTarget(t.revealPair[1]);
                revealOn = true;
            }
        } else {
            revealOn = true;
        }
        if (revealOn && !t.revealChange.Exists()) {
            // Made with the change store and released with it: a dual target borrows textures.
            revealOn = t.revealChange.Create(stab.width, stab.height, GL_RGBA8) &&
                       t.stabChange[0].Create(t.stabPair[0], t.revealChange) &&
                       t.stabChange[1].Create(t.stabPair[1], t.revealChange);
            if (!revealOn) t.revealChange.Release();
        }
    }

    // With reveal on, the same pass writes each point's change test (against the previous
    // stabilised texel it reads anyway) into revealChange; the 3x3 count reads the stored answers.
    PassRecord stabPass;
    stabPass.program = revealOn ? &stabiliseReveal_ : &stabilize_;
    stabPass.target = revealOn ? &t.stabChange[1 - t.stabPair.index].View() : &t.stabPair.Other();
    // At the input's own size every tap lands on a texel centre; a scaled-down grid needs the
    // input filtered.
    stabPass.textures = {{0, "inputTexture", hostInput, stab == hardware ? Centred() : 0u},
                         {1, "prevTex", t.stabPair.Current().texture, Centred()}};
    stabPass.uniforms = {PassUniform::Float("amin", amin),
                         PassUniform::Float("warm", state_.stabWarm <= 0 ? 1.0f : 0.0f)};
    if (revealOn) {
        stabPass.uniforms.push_back(PassUniform::Float(
            "thr", fxanalysis::RevealThreshold(ParamValue(P::kMotionSens, D::kMotionSens))));
    }
    if (!RunPass(stabPass, quad)) return;
    t.stabPair.Swap();
    if (state_.stabWarm > 0) --state_.stabWarm;
    workingInput = t.stabPair.Newest().texture;
    facts_.stabilised = true;

    if (!revealOn) return;
    PassRecord count;
    count.program = &revealCount_;
    count.target = &t.revealPair.Other();
    count.textures = {{0, "changeTex", t.revealChange.texture},
                      {1, "histTex", t.revealPair.Current().texture, Centred()}};
    count.uniforms = {
        PassUniform::Vec2("texel", 1.0f / static_cast<float>(stab.width),
                          1.0f / static_cast<float>(stab.height)),
        PassUniform::Float("decay",
                           fxanalysis::DecayForFrame(ParamValue(P::kMotionDecay, D::kMotionDecay), dtPrev)),
        PassUniform::Float("warm", (state_.revealWarm <= 0 && state_.stabWarm <= 0) ? 1.0f : 0.0f)};
    if (!RunPass(count, quad)) return;
    t.revealPair.Swap();
    if (state_.revealWarm > 0) --state_.revealWarm;
    facts_.revealPass = true;
}

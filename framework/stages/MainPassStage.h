// Stage: the main pass, where the effect program draws with every field bound, into the host's
// framebuffer, the shared reduced-size scale target or the debris capture target.
//
// The effect program exists in builds: one per set of features a frame can use (a ProgramVariant:
// relief, volume, reveal, inertia path), compiled on first need or started in the background at GL
// initialisation, and the all-in-one program, which has every feature in and tests each per pixel
// against its parameter, so it draws every parameter set and stands in for a build that is still
// compiling or failed to. The build the SDK compiled at GL initialisation (its `shader`) fills its
// own slot. A failed compile is latched per slot until Release().
#pragma once

#include <functional>
#include <string>

#include "ffgl/FFGLExtensions.h"
#include "ffgl/FFGLQuickStart.h"
#include "framework/FrameContext.h"
#include "framework/ProgramAssembly.h"
#include "framework/stages/Stage.h"

namespace framework {

class MainPassStage : public Stage {
public:
    // Slot of the all-in-one program, after the ProgramVariant indices.
    static constexpr int kAllInOneProgram = fx::ProgramVariant::kCount;

    // The effect's hooks around the draw (program, textures and uniforms set before; right after).
    struct Hooks {
        std::function<void()> beforeDraw, afterDraw;
    };

    // `plugin` gives the SDK's vertex stage, fragment header and frame uniforms; `sdkProgram` is the
    // build it compiles at GL initialisation (`shader`).
    MainPassStage(const fx::EffectOptions& options, const ffglqs::Plugin& plugin, const ffglex::FFGLShader& sdkProgram,
                  Hooks hooks)
        : options_(options), plugin_(plugin), sdkProgram_(sdkProgram), hooks_(std::move(hooks)) {}

    // The effect's own fragment source, as handed to FinishEffect; empty: `shader` is the only build.
    void SetEffectSource(std::string source) { effectSource_ = std::move(source); }
    bool HasEffectSource() const { return !effectSource_.empty(); }
    // The fragment text (without the SDK's header) of a build.
    std::string ProgramText(int slot) const;
    // The slot the SDK's `shader` holds (set when the SDK asks for the text to compile).
    void SetSdkSlot(int slot) { sdkSlot_ = slot; }
    int SdkSlot() const { return sdkSlot_; }
    // Whether some parameter set selects this build.
    bool SlotReachable(int slot) const;

    // Every reachable build, the stand-in first, without waiting.
    void StartPrograms() override;
    // Waits for the stand-in (the all-in-one program), which frames must find ready: GL
    // initialisation calls it after every stage has started its programs.
    void FinishStandIn();
    void Release() override;

    // Draws with the build in fc.mainProgramWanted into fc.mainTarget (the host's framebuffer when
    // null); sets fc.mainProgramUsed.
    void Run(FrameContext& fc);
    // The build for a slot: compiled on first need; the all-in-one program where it failed, and
    // `shader` where that failed too.
    const ffglex::FFGLShader& Program(int slot);

    // Effect programs compiled by frames since load.
    int ProgramsCompiled() const { return compiles_; }

private:
    struct Slot {
        ffglex::FFGLShader program;
        bool failed = false;
    };

    const fx::EffectOptions& options_;
    const ffglqs::Plugin& plugin_;
    const ffglex::FFGLShader& sdkProgram_;
    Hooks hooks_;
    std::string effectSource_;
    Slot slots_[kAllInOneProgram + 1];
    int sdkSlot_ = kAllInOneProgram;
    int compiles_ = 0;
};

}  // namespace framework

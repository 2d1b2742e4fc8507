#include "framework/stages/MainPassStage.h"

#include <vector>

#include "framework/PassTimer.h"
#include "framework/gpu/OffscreenPass.h"

namespace framework {

std::string MainPassStage::ProgramText(int slot) const {
    if (slot == kAllInOneProgram) return plugin_.GetFragmentShaderText();
    return fx::AssembleEffectVariant(effectSource_, fx::ProgramVariant::FromIndex(slot));
}

bool MainPassStage::SlotReachable(int slot) const {
    if (slot == kAllInOneProgram) return true;
    if (effectSource_.empty()) return false;
    const fx::ProgramVariant v = fx::ProgramVariant::FromIndex(slot);
    // Without a "Volume_3D" parameter the block stays in (its fallback is 1).
    const bool volumeParam = plugin_.GetParam(std::string(Name(Param::Volume3D))) != nullptr;
    return (!v.relief || options_.make3D) && (!v.reveal || options_.motionGroup) &&
           (v.inertia == fx::ProgramVariant::Inertia::Off || options_.genericInertia) && (v.volume || volumeParam);
}

void MainPassStage::StartPrograms() {
    // The stand-in first, so the driver has it in hand earliest; it is waited for below.
    std::vector<int> order;
    if (sdkSlot_ != kAllInOneProgram) order.push_back(kAllInOneProgram);
    for (int slot = 0; slot < kAllInOneProgram; ++slot)
        if (slot != sdkSlot_ && SlotReachable(slot)) order.push_back(slot);
    const std::string vertex = plugin_.GetVertexShaderText();
    for (int slot : order) {
        ffglex::FFGLShader& p = slots_[slot].program;
        if (!p.IsReady() && !p.IsPending()) p.Start(vertex, plugin_.BuildFragmentText(ProgramText(slot)));
    }
}

void MainPassStage::FinishStandIn() {
    // The all-in-one program stands in for every build still compiling: waited for (and only it)
    // while the driver works on the rest.
    Slot& standIn = slots_[kAllInOneProgram];
    if (standIn.program.IsPending() && !standIn.program.Finish()) standIn.failed = true;
}

void MainPassStage::Release() {
    for (Slot& s : slots_) {
        s.program.FreeGLResources();
        s.failed = false;
    }
}

const ffglex::FFGLShader& MainPassStage::Program(int slot) {
    if (slot == sdkSlot_) return sdkProgram_;
    Slot& s = slots_[slot];
    if (s.program.IsPending()) {
        // Started at GL initialisation: used once the driver reports its link completed, never
        // waited for, except the all-in-one program, which has no stand-in of its own.
        const bool concluded = slot == kAllInOneProgram ? (s.program.Settle(), true) : s.program.Poll();
        if (concluded && !s.program.IsReady()) s.failed = true;
    } else if (!s.program.IsReady() && !s.failed) {
        if (s.program.Compile(plugin_.GetVertexShaderText(), plugin_.BuildFragmentText(ProgramText(slot)))) {
            ++compiles_;
        } else {
            s.failed = true;
        }
    }
    if (s.program.IsReady()) return s.program;
    // The all-in-one program draws every parameter set; `shader` is the last resort (it may lack
    // a block this frame uses, but the host keeps a picture).
    return slot == kAllInOneProgram ? sdkProgram_ : Program(kAllInOneProgram);
}

void MainPassStage::Run(FrameContext& fc) {
    PassTimer::Active().Start(kSlotMain);
    const ffglex::FFGLShader& program = Program(fc.mainProgramWanted);
    fc.mainProgramUsed = &program == &sdkProgram_                              ? sdkSlot_
                         : &program == &slots_[fc.mainProgramWanted].program ? fc.mainProgramWanted
                                                                              : kAllInOneProgram;
    // The frame's standard and parameter uniforms go to the program that draws, and only to it.
    fc.gl->UseProgram(program.GetGLID());
    plugin_.UploadFrameUniforms(program);
    PassRecord main;
    main.program = &program;
    main.target = fc.mainTarget;
    // A shared target holds another frame's or instance's picture; the draw overwrites all of it
    // unless the effect discards.
    main.clearFirst = fc.mainTarget != nullptr && options_.mayDiscard;
    main.textures = {{0, "inputTexture", fc.workingInput}, {1, "maskField", fc.maskField}};
    if (options_.motionGroup) main.textures.push_back({3, "motionField", fc.motionField});
    main.textures.push_back({5, "physField", fc.physField});
    if (fc.inertiaField) main.textures.push_back({15, "inertiaField", fc.inertiaField});
    if (fc.revealField) main.textures.push_back({6, "revealField", fc.revealField});
    main.uniforms = {PassUniform::Vec2("maxUV", fc.maxU, fc.maxV), PassUniform::Vec2("fieldTexel", fc.texelX, fc.texelY),
                     PassUniform::Float("beatClock", fc.beatClock)};
    // Into the host's framebuffer the SDK's resolution (the stored viewport) stays.
    if (fc.mainTarget) {
        main.uniforms.push_back(PassUniform::Vec2("resolution", static_cast<float>(fc.render.width),
                                                  static_cast<float>(fc.render.height)));
    }
    if (options_.genericInertia) main.uniforms.push_back(PassUniform::Float("fxInertiaPre", fc.inertiaField ? 1.0f : 0.0f));
    main.beforeDraw = hooks_.beforeDraw;
    main.afterDraw = hooks_.afterDraw;
    RunPass(main, *fc.gl);
}

}  // namespace framework

#include "debris/DebrisSystem.h"

#include <cmath>
#include <vector>

#include "debris/DebrisShaders.h"
#include "framework/OffscreenPass.h"

using framework::PassRecord;
using framework::PassUniform;
using framework::RunPass;

namespace debris {

namespace {

constexpr float kDefaultAspect = 1.7778f;
constexpr float kClockWrap = 4096.0f;

float Aspect(framework::Size s) {
    return s.height > 0 ? static_cast<float>(s.width) / static_cast<float>(s.height) : kDefaultAspect;
}

}  // namespace

DebrisProgramTexts DebrisProgramTexts::Product() {
    return {shaders::kDebrisVS, shaders::kDebrisSimFS, shaders::kDebrisAtlasFS, shaders::kDebrisDrawFS};
}

float DebrisSystem::SeedForFrame(int n) { return static_cast<float>(n % 9973) * 0.61803f + 1.0f; }

bool DebrisSystem::TargetsExist() const {
    for (const auto& pair : state_)
        for (const auto& t : pair)
            if (!t.Exists()) return false;
    return atlas_[0].Exists() && atlas_[1].Exists();
}

bool DebrisSystem::CompilePrograms() {
    if (sim_.Compile(texts_.vertex, texts_.simulation) && draw_.Compile(texts_.vertex, texts_.drawing) &&
        atlasProgram_.Compile(texts_.vertex, texts_.atlas)) {
        return true;
    }
    sim_.FreeGLResources();
    draw_.FreeGLResources();
    atlasProgram_.FreeGLResources();
    compileFailed_ = true;
    return false;
}

bool DebrisSystem::CreateTargets() {
    bool ok = true;
    for (auto& pair : state_)
        for (auto& t : pair) ok = ok && t.Create(kPieces, 1, GL_RGBA32F);
    for (auto& t : atlas_) ok = ok && t.Create(kAtlasWidth, kAtlasHeight, GL_RGBA8);
    if (!ok) {
        // All or nothing: a later frame retries the whole set.
        ReleaseTargets();
        return false;
    }
    // Every piece starts dead and the atlas empty. glClear ignores the viewport, so the caller's
    // viewport stays as it was.
    for (auto& pair : state_)
        for (auto& t : pair) framework::ClearTarget(t);
    for (auto& t : atlas_) framework::ClearTarget(t);
    return true;
}

void DebrisSystem::ReleaseTargets() {
    for (auto& pair : state_)
        for (auto& t : pair) t.Release();
    for (auto& t : atlas_) t.Release();
}

bool DebrisSystem::Prepare(int width, int height, framework::SharedTargetSlot& capture) {
    if (width <= 0 || height <= 0) return false;
    if (!ProgramsReady()) {
        if (compileFailed_ || !CompilePrograms()) return false;
    }
    if (!framework::AcquireSharedTarget(capture, width, height)) return false;
    const framework::Size size{width, height};
    if (size == prepared_ && TargetsExist()) return true;
    // A new render size only changes the capture: positions are in uv, so the pieces and their
    // pictures carry over.
    if (!TargetsExist() && !CreateTargets()) return false;
    prepared_ = size;
    return true;
}

void DebrisSystem::Run(const DebrisFrame& frame, GLuint capture, const ffglex::FFGLScreenQuad& quad) {
    const float aspect = Aspect(prepared_);
    ptime_ = std::fmod(ptime_ + frame.dt, kClockWrap);
    // The counter wraps within int; the seed only uses it modulo 9973.
    frameCount_ = frameCount_ == 2147483647 ? 0 : frameCount_ + 1;
    lastSeed_ = SeedForFrame(frameCount_);
    lastMaterial_ = SelectMaterial(frame.material, frame.autoMaterial);
    const DebrisMaterial& m = Material(lastMaterial_);
    const int other = 1 - index_;

    // Simulation: four passes over the same current state, one state texture each.
    const bool useMotion = frame.motionField != 0;
    PassRecord sim;
    sim.program = &sim_;
    sim.textures = {{0, "fxTex", capture},
                    {1, "s0Tex", state_[0][index_].texture},
                    {2, "s1Tex", state_[1][index_].texture},
                    {3, "s2Tex", state_[2][index_].texture},
                    {4, "physTex", frame.physField},
                    {5, "fieldTex", frame.maskField},
                    {6, "motionTex", useMotion ? frame.motionField : frame.maskField},
                    {7, "s3Tex", state_[3][index_].texture}};
    sim.uniforms = SimulationMaterialUniforms(m, frame.params);
    sim.uniforms.insert(
        sim.uniforms.end(),
        {PassUniform::Float("useMotion", useMotion ? 1.0f : 0.0f), PassUniform::Float("dt", frame.dt),
         PassUniform::Float("amount", frame.params.amount),
         PassUniform::Float("inertia", frame.params.inertia), PassUniform::Float("seed", lastSeed_),
         PassUniform::Float("aspect", aspect), PassUniform::Float("stage", 0.0f)});
    bool simulated = true;
    for (int stage = 0; stage < 4; ++stage) {
        sim.target = &state_[stage][other];
        sim.uniforms.back() = PassUniform::Float("stage", static_cast<float>(stage));
        simulated = RunPass(sim, quad) && simulated;
    }

    // Atlas: pieces born this frame get their picture; every other tile is carried over.
    PassRecord atlas;
    atlas.program = &atlasProgram_;
    atlas.target = &atlas_[other];
    atlas.textures = {{0, "fxTex", capture},
                      {1, "prevAtlas", atlas_[index_].texture},
                      {2, "s0Tex", state_[0][other].texture},
                      {3, "s2Tex", state_[2][other].texture}};
    atlas.uniforms = {PassUniform::Float("aspect", aspect)};
    // Without a complete new state (a pass could not run) the old one stays current.
    if (simulated && RunPass(atlas, quad)) index_ = other;

    // Drawing: the final frame, into the host's framebuffer at the host's viewport; the capture
    // is sampled bilinearly, which brings a reduced render size back to full size.
    PassRecord draw;
    draw.program = &draw_;
    draw.textures = {{0, "fxTex", capture},
                     {1, "atlasTex", atlas_[index_].texture},
                     {2, "s0Tex", state_[0][index_].texture},
                     {3, "s1Tex", state_[1][index_].texture},
                     {4, "s2Tex", state_[2][index_].texture},
                     {5, "s3Tex", state_[3][index_].texture}};
    draw.uniforms = DrawingMaterialUniforms(m);
    draw.uniforms.insert(draw.uniforms.end(),
                         {PassUniform::Float("lastDt", frame.dt), PassUniform::Float("aspect", aspect),
                          PassUniform::Float("ptime", ptime_)});
    const GLint* vp = frame.hostViewport;
    ffglex::ScopedViewport viewport(vp[0], vp[1], vp[2], vp[3]);
    RunPass(draw, quad);
}

void DebrisSystem::Release() {
    sim_.FreeGLResources();
    atlasProgram_.FreeGLResources();
    draw_.FreeGLResources();
    ReleaseTargets();
    compileFailed_ = false;
    prepared_ = {};
}

}  // namespace debris

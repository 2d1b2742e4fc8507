#include "framework/debris/DebrisSystem.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/debris/DebrisShaders.h"
#include "framework/gpu/OffscreenPass.h"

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
    return {glsl::PassVS(),    glsl::SimulationFS(), glsl::AtlasFS(), glsl::DrawingFS(),
            glsl::BinningFS(), glsl::TileVS(),       glsl::PlainFS()};
}

float DebrisSystem::SeedForFrame(int n) { return static_cast<float>(n % 9973) * 0.61803f + 1.0f; }

bool DebrisSystem::TargetsExist() const {
    for (const auto& pair : state_)
        for (const auto& t : pair)
            if (!t.Exists()) return false;
    return stateOut_[0].Exists() && stateOut_[1].Exists() && atlas_[0].Exists() && atlas_[1].Exists() &&
           bins_.Exists();
}

int DebrisSystem::TileSize(int width, int height) {
    const int across = (std::max(width, 1) + kBinCols - 1) / kBinCols;
    const int up = (std::max(height, 1) + kBinRows - 1) / kBinRows;
    return std::max({kMinTile, across, up});
}

int DebrisSystem::DrawingSlot(Shape shape) { return std::clamp(static_cast<int>(shape), 0, kShapeCount - 1); }

int DebrisSystem::DrawingProgramsCompiled() const {
    int n = 0;
    for (const auto& p : draw_) n += p.IsReady() ? 1 : 0;
    return n;
}

namespace {

// Ready, or made ready: a program started in the background is settled, any other compiled now.
bool Ensure(ffglex::FFGLShader& p, const char* vertex, const std::string& fragment) {
    if (p.IsReady()) return true;
    if (p.IsPending()) return p.Settle();
    return p.Compile(vertex ? vertex : "", fragment);
}

const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

bool DebrisSystem::EnsureDrawingProgram(Shape shape) {
    ffglex::FFGLShader& program = draw_[DrawingSlot(shape)];
    // Every frame asks; the variant's text is made only when there is something to compile.
    if (program.IsReady()) return true;
    return Ensure(program, texts_.tileVertex, glsl::DrawingVariant(texts_.drawing, shape));
}

void DebrisSystem::StartPrograms() {
    const auto start = [](ffglex::FFGLShader& p, const char* vertex, const std::string& fragment) {
        if (!p.IsReady() && !p.IsPending()) p.Start(OrEmpty(vertex), fragment);
    };
    start(sim_, texts_.vertex, OrEmpty(texts_.simulation));
    start(atlasProgram_, texts_.vertex, OrEmpty(texts_.atlas));
    start(bin_, texts_.vertex, OrEmpty(texts_.binning));
    start(plain_, texts_.tileVertex, OrEmpty(texts_.plain));
    for (int slot = 0; slot < kShapeCount; ++slot)
        start(draw_[slot], texts_.tileVertex, glsl::DrawingVariant(texts_.drawing, static_cast<Shape>(slot)));
}

void DebrisSystem::PollPrograms() {
    for (ffglex::FFGLShader* p : {&sim_, &atlasProgram_, &bin_, &plain_}) p->Poll();
    for (auto& p : draw_) p.Poll();
}

bool DebrisSystem::CompilePrograms(Shape shape) {
    // Whatever is compiled already stays: a new shape compiles one drawing program.
    if (Ensure(sim_, texts_.vertex, OrEmpty(texts_.simulation)) && EnsureDrawingProgram(shape) &&
        Ensure(atlasProgram_, texts_.vertex, OrEmpty(texts_.atlas)) &&
        Ensure(bin_, texts_.vertex, OrEmpty(texts_.binning)) &&
        Ensure(plain_, texts_.tileVertex, OrEmpty(texts_.plain))) {
        return true;
    }
    ReleasePrograms();
    compileFailed_ = true;
    return false;
}

void DebrisSystem::ReleasePrograms() {
    sim_.FreeGLResources();
    atlasProgram_.FreeGLResources();
    bin_.FreeGLResources();
    plain_.FreeGLResources();
    for (auto& p : draw_) p.FreeGLResources();
}

bool DebrisSystem::CreateTargets() {
    bool ok = true;
    for (auto& pair : state_)
        for (auto& t : pair) ok = ok && t.Create(kPieces, 1, GL_RGBA32F);
    for (int k = 0; k < 2; ++k)
        ok = ok && stateOut_[k].Create(state_[0][k], state_[1][k], state_[2][k], state_[3][k]);
    for (auto& t : atlas_) ok = ok && t.Create(kAtlasWidth, kAtlasHeight, GL_RGBA8);
    ok = ok && bins_.Create(kBinCols, kBinRows, GL_RGBA32F);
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
    for (auto& out : stateOut_) out.Release();  // before the textures it borrows
    for (auto& pair : state_)
        for (auto& t : pair) t.Release();
    for (auto& t : atlas_) t.Release();
    bins_.Release();
}

bool DebrisSystem::Prepare(int width, int height, framework::SharedTargetSlot& capture, Shape shape) {
    if (width <= 0 || height <= 0) return false;
    preparedShape_ = static_cast<Shape>(DrawingSlot(shape));
    if (!ProgramsReady()) {
        if (compileFailed_ || !CompilePrograms(preparedShape_)) return false;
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

void DebrisSystem::Run(const DebrisFrame& frame, GLuint capture, framework::FrameGL& gl) {
    const float aspect = Aspect(prepared_);
    ptime_ = std::fmod(ptime_ + frame.dt, kClockWrap);
    // The counter wraps within int; the seed only uses it modulo 9973.
    frameCount_ = frameCount_ == 2147483647 ? 0 : frameCount_ + 1;
    lastSeed_ = SeedForFrame(frameCount_);
    lastMaterial_ = SelectMaterial(frame.material, frame.autoMaterial);
    const DebrisMaterial& m = Material(lastMaterial_);
    // Prepare() compiled the drawing program for the shape it was told; a caller that changed the
    // material since gets the new shape's program here, once. If that fails the pieces stay as
    // they are, nothing more compiles until Release(), and the next Prepare() declines, so the
    // main pass draws without debris from then on.
    if (!EnsureDrawingProgram(m.mShape)) {
        ReleasePrograms();
        compileFailed_ = true;
        return;
    }
    const int other = 1 - index_;

    // Simulation: one pass over the current state, writing all four state textures of the other side.
    const bool useMotion = frame.motionField != 0;
    PassRecord sim;
    sim.program = &sim_;
    sim.target = &stateOut_[other].View();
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
         PassUniform::Float("aspect", aspect)});
    const bool simulated = RunPass(sim, gl);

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
    if (simulated && RunPass(atlas, gl)) index_ = other;

    // Binning: one texel per screen tile of the host viewport, in the bin target's corner.
    const GLint* vp = frame.hostViewport;
    const int tile = TileSize(vp[2], vp[3]);
    const int tilesX = std::max((vp[2] + tile - 1) / tile, 1),
              tilesY = std::max((vp[3] + tile - 1) / tile, 1);
    PassRecord bin;
    bin.program = &bin_;
    bin.target = &bins_;
    bin.textures = {{0, "s0Tex", state_[0][index_].texture},
                    {1, "s1Tex", state_[1][index_].texture},
                    {2, "s2Tex", state_[2][index_].texture},
                    {3, "s3Tex", state_[3][index_].texture}};
    const float vw = static_cast<float>(std::max(vp[2], 1)), vh = static_cast<float>(std::max(vp[3], 1));
    bin.uniforms = {PassUniform::Float("lastDt", frame.dt),
                    PassUniform::Float("aspect", aspect),
                    PassUniform::Float("mStretch", m.mStretch),
                    PassUniform::Float("mExpand", m.mExpand),
                    PassUniform::Float("mFlutA", m.mFlutA),
                    PassUniform::Float("mFlutW", m.mFlutW),
                    PassUniform::Float("mQuant", m.mQuant),
                    PassUniform::Int("shapeModel", static_cast<int>(m.mShape)),
                    PassUniform::Vec2("tileUV", static_cast<float>(tile) / vw, static_cast<float>(tile) / vh),
                    PassUniform::Vec2("pixelUV", 1.0f / vw, 1.0f / vh)};
    bin.drawWidth = tilesX;
    bin.drawHeight = tilesY;
    RunPass(bin, gl);

    // Drawing: the final frame, into the host's framebuffer at the host's viewport (a pass
    // without a target); the capture is sampled bilinearly, which brings a reduced render size
    // back to full size. The viewport is drawn in blocks of tiles: the plain pass takes the blocks
    // without a piece list, the drawing program those with one.
    const int blocks = ((tilesX + kTileGroup - 1) / kTileGroup) * ((tilesY + kTileGroup - 1) / kTileGroup);
    const std::vector<PassUniform> view = {
        PassUniform::Vec2("viewSize", static_cast<float>(std::max(vp[2], 1)),
                          static_cast<float>(std::max(vp[3], 1))),
        PassUniform::Int("tileSize", tile), PassUniform::IVec2("viewOrigin", vp[0], vp[1]),
        PassUniform::IVec2("tileCount", tilesX, tilesY)};
    PassRecord plain;
    plain.program = &plain_;
    plain.textures = {{0, "fxTex", capture}, {1, "binTex", bins_.texture}};
    plain.uniforms = view;
    plain.uniforms.push_back(PassUniform::Int("listed", 0));
    plain.instances = blocks;
    RunPass(plain, gl);
    const ffglex::FFGLShader& drawProgram = DrawingProgram(m.mShape);
    PassRecord draw;
    draw.program = &drawProgram;
    draw.textures = {{0, "fxTex", capture},
                     {1, "atlasTex", atlas_[index_].texture},
                     {2, "s0Tex", state_[0][index_].texture},
                     {3, "s1Tex", state_[1][index_].texture},
                     {4, "s2Tex", state_[2][index_].texture},
                     {5, "s3Tex", state_[3][index_].texture},
                     {6, "binTex", bins_.texture}};
    draw.uniforms = DrawingMaterialUniforms(m);
    draw.uniforms.insert(draw.uniforms.end(),
                         {PassUniform::Float("lastDt", frame.dt), PassUniform::Float("aspect", aspect),
                          PassUniform::Float("ptime", ptime_), PassUniform::Int("listed", 1)});
    draw.uniforms.insert(draw.uniforms.end(), view.begin(), view.end());
    draw.instances = blocks;
    // The binning pass needs only what the drawing pass needs (a linked program, existing
    // targets), so it cannot fail while the drawing runs.
    RunPass(draw, gl);
}

void DebrisSystem::Release() {
    ReleasePrograms();
    ReleaseTargets();
    compileFailed_ = false;
    prepared_ = {};
}

}  // namespace debris

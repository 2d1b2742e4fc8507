#include "framework/stages/PhysicsStage.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/gpu/OffscreenPass.h"

namespace framework {

// --- Program texts ---------------------------------------------------------------------------

namespace {

// The tracked signal is the soft mask plus a quarter of luma. The physics window needs, at 25
// points 1.5 texels apart, the signal's differences one texel either side and its change over
// time, each tap read through the field's clamp-to-edge filter. The filtered field is the
// piecewise-linear interpolation of the texels, continued past the border by repeating the edge
// texel, so a difference (or change) at any point is the same interpolation of the differences
// taken at whole texels, where every tap clamps on its own. They are computed here once per texel,
// from exact fetches in 32-bit float, for the field and for a margin of kSignalPad texels around
// it that holds the border's continuations; the window then reads one filtered value per point
// instead of six and matches the per-tap form up to the border and beyond.
const char* const kPhysicsSignalFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fieldTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;
uniform float signalPad;

ivec2 last;
float sig(ivec2 k)
{
    vec4 f = texelFetch(fieldTex, clamp(k, ivec2(0), last), 0);
    return 0.75 * f.g + 0.25 * f.a;
}

void main()
{
    last = textureSize(fieldTex, 0) - 1;
    ivec2 k = ivec2(floor(gl_FragCoord.xy)) - ivec2(int(signalPad));
    vec2 g = vec2(sig(k + ivec2(1, 0)) - sig(k - ivec2(1, 0)), sig(k + ivec2(0, 1)) - sig(k - ivec2(0, 1))) /
             (2.0 * fieldTexel);
    vec4 pv = texelFetch(physVTex, clamp(k, ivec2(0), last), 0);
    fragColor = vec4(g, sig(k) - (0.75 * pv.b + 0.25 * pv.a), 1.0);
}
)";

// Lucas-Kanade over a 5x5 window of the tracked signal, with Tikhonov regularisation so flat
// areas and straight edges give small, not exploding, answers. The spring (k 101, damping ratio
// 0.35) is driven by the body's acceleration and integrated semi-implicitly (velocity first),
// which stays stable for every clamped frame interval. Both halves of the new state are written
// at once: physOut (physPair) and physVOut (physVPair).
const char* const kPhysicsFS = R"(#version 410 core
in vec2 uv;
layout(location = 0) out vec4 physOut;
layout(location = 1) out vec4 physVOut;
uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;
uniform sampler2D signalTex;
uniform float signalPad;

void main()
{
    vec2 e = fieldTexel;
    float h = max(dt, 1.0e-4);
    vec4 F = texture(fieldTex, uv);
    vec4 Pp = texture(physTex, uv);
    vec4 Vp = texture(physVTex, uv);
    // Field uv to the padded signal target's uv: the field sits signalPad texels in from its edge.
    vec2 padUV = signalPad * e;
    vec2 toSignal = 1.0 / (1.0 + 2.0 * padUV);

    float Sxx = 0.0, Sxy = 0.0, Syy = 0.0, Sxt = 0.0, Syt = 0.0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            vec2 q = uv + vec2(float(i), float(j)) * e * 1.5;
            vec4 sg = texture(signalTex, (q + padUV) * toSignal);
            vec2 g = sg.rg;
            float t = sg.b / h;
            float w = exp(-float(i * i + j * j) * 0.25);
            Sxx += g.x * g.x * w;
            Sxy += g.x * g.y * w;
            Syy += g.y * g.y * w;
            Sxt += g.x * t * w;
            Syt += g.y * t * w;
        }
    }
    float tr = Sxx + Syy;
    float lambda = 0.02 * tr + 0.001;
    float det = (Sxx + lambda) * (Syy + lambda) - Sxy * Sxy;
    vec2 vn = -vec2((Syy + lambda) * Sxt - Sxy * Syt, (Sxx + lambda) * Syt - Sxy * Sxt) / max(det, 0.000001);
    vn = clamp(vn, -4.0, 4.0);
    vn *= smoothstep(0.03, 0.09, length(vn));
    float mw = smoothstep(20.0, 200.0, tr) * warm;

    vec2 nbr = vec2(0.0);
    float nbrW = 0.0;
    for (int k = 0; k < 8; ++k) {
        float an = 6.28318530718 * float(k) / 8.0;
        vec2 q = uv + vec2(cos(an), sin(an)) * e * 2.5;
        float w = 0.3 + texture(fieldTex, q).g;
        nbr += w * texture(physTex, q).rg;
        nbrW += w;
    }
    nbr /= nbrW;

    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-h * mix(4.0, 1.5, inside));
    vec2 vel = mix(mix(nbr, Pp.rg, 0.35) * keep, vn, 0.6 * mw) * warm;

    vec2 acc = clamp((vel - Pp.rg) / h, -6.0, 6.0);
    const float kSpring = 101.0;
    const float cDamp = 2.0 * 0.35 * sqrt(101.0);
    vec2 sv = Vp.rg + (-kSpring * Pp.ba - cDamp * Vp.rg - 3.0 * inertia * acc) * h;
    vec2 D = clamp(Pp.ba + sv * h, -0.08, 0.08);

    physOut = vec4(vel, D * warm);
    physVOut = vec4(sv * warm, F.g, F.a);
}
)";

// aspYX makes the nine taps' pattern round on screen.
const char* const kInertiaFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D physTex;
uniform float aspYX;
void main()
{
    vec2 sum = vec2(0.0);
    for (int k = 0; k < 9; ++k) {
        float an = 2.39996 * float(k);
        float r = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
        vec2 o = vec2(cos(an) * r * aspYX, sin(an) * r);
        float w = k == 0 ? 2.0 : 1.0;
        sum += w * texture(physTex, clamp(uv + o, 0.0, 1.0)).ba;
    }
    fragColor = vec4(sum / 10.0, 0.0, 1.0);
}
)";

// A tile is empty when every value the physics passes read in it is zero: the soft mask and the luma
// they track, and both halves of the previous state. Exactly +0: a -0 or a tiny value is not empty,
// so the zeros written for an empty texel are the computation's own, bit for bit.
const char* const kEmptyTilesFS = R"(#version 410 core
out vec4 fragColor;
uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
const int tile = TILE;
void main()
{
    ivec2 size = textureSize(fieldTex, 0);
    ivec2 first = ivec2(gl_FragCoord.xy) * tile;
    bool empty = true;
    // One loop that stops at the first value that is not +0: where the figure fills the picture,
    // every tile of a block has found one after a texel or two and the renderer leaves the loop.
    for (int k = 0; k < tile * tile; ++k) {
        ivec2 t = min(first + ivec2(k % tile, k / tile), size - 1);
        uvec2 f = floatBitsToUint(texelFetch(fieldTex, t, 0).ga);
        uvec4 p = floatBitsToUint(texelFetch(physTex, t, 0));
        uvec4 v = floatBitsToUint(texelFetch(physVTex, t, 0));
        if ((f.x | f.y | p.x | p.y | p.z | p.w | v.x | v.y | v.z | v.w) != 0u) {
            empty = false;
            break;
        }
    }
    fragColor = vec4(empty ? 1.0 : 0.0, 0.0, 0.0, 1.0);
}
)";

// Empty where the tile and every tile next to it are: one tile is more than the physics window's
// reach (three texels of taps 1.5 apart, each a bilinear footprint and a difference one texel wide)
// and its neighbour ring's (2.5 texels and a footprint).
const char* const kEmptyMapFS = R"(#version 410 core
out vec4 fragColor;
uniform sampler2D tilesTex;
void main()
{
    ivec2 size = textureSize(tilesTex, 0);
    ivec2 centre = ivec2(gl_FragCoord.xy);
    float empty = 1.0;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            empty = min(empty, texelFetch(tilesTex, clamp(centre + ivec2(i, j), ivec2(0), size - 1), 0).r);
        }
    }
    fragColor = vec4(empty, 0.0, 0.0, 1.0);
}
)";

// Writes, on the empty tiles, what the physics pass computes there (zeros in both halves of the
// state) and the depth that then fails the physics pass's depth test: the rasteriser leaves those
// texels out before the physics program runs, on a GPU and on llvmpipe alike (a branch inside the
// program would not spare llvmpipe the work). One instance of the screen quad per tile, shrunk to
// the tile's texels (whole texels: the edges fall between texel centres) or to nothing where the
// tile is not empty, so only the empty texels are visited; at z = 0, like the physics pass's quad.
const char* const kEmptyFillVS = R"(#version 410 core
layout(location = 0) in vec4 vPosition;
uniform sampler2D emptyTex;
uniform vec2 fieldSize;
const int tile = TILE;
void main()
{
    ivec2 tiles = textureSize(emptyTex, 0);
    ivec2 t = ivec2(gl_InstanceID % tiles.x, gl_InstanceID / tiles.x);
    vec2 lo = vec2(t * tile), hi = min(vec2((t + 1) * tile), fieldSize);
    vec2 p = mix(lo, hi, (vPosition.xy + 1.0) * 0.5) / fieldSize * 2.0 - 1.0;
    gl_Position = texelFetch(emptyTex, t, 0).r > 0.5 ? vec4(p, 0.0, 1.0) : vec4(-2.0, -2.0, 0.0, 1.0);
}
)";

const char* const kEmptyFillFS = R"(#version 410 core
layout(location = 0) out vec4 physOut;
layout(location = 1) out vec4 physVOut;
void main()
{
    physOut = vec4(0.0);
    physVOut = vec4(0.0);
}
)";

// The text with its TILE spelled as kEmptyTile.
std::string WithTile(const char* text) {
    std::string out = text;
    const std::string key = "TILE";
    out.replace(out.find(key), key.size(), std::to_string(PhysicsStage::kEmptyTile));
    return out;
}

}  // namespace

const std::string& PhysicsStage::EmptyTilesText() {
    static const std::string text = WithTile(kEmptyTilesFS);
    return text;
}

const std::string& PhysicsStage::EmptyMapText() {
    static const std::string text = kEmptyMapFS;
    return text;
}

const std::string& PhysicsStage::EmptyFillText() {
    static const std::string text = kEmptyFillFS;
    return text;
}

const std::string& PhysicsStage::EmptyFillVertexText() {
    static const std::string text = WithTile(kEmptyFillVS);
    return text;
}

const std::string& PhysicsStage::SignalText() {
    static const std::string text = kPhysicsSignalFS;
    return text;
}

const std::string& PhysicsStage::PhysicsText() {
    static const std::string text = kPhysicsFS;
    return text;
}

const std::string& PhysicsStage::InertiaText() {
    static const std::string text = kInertiaFS;
    return text;
}

// --- Life ------------------------------------------------------------------------------------

bool PhysicsStage::Init() {
    for (auto [program, text] : {std::pair{&signal_, &SignalText()}, std::pair{&physics_, &PhysicsText()},
                                 std::pair{&emptyTilesProgram_, &EmptyTilesText()},
                                 std::pair{&emptyMapProgram_, &EmptyMapText()}}) {
        if (!program->IsReady() && !program->Compile(PassVertexText(), *text)) return false;
    }
    if (!emptyFillProgram_.IsReady() && !emptyFillProgram_.Compile(EmptyFillVertexText(), EmptyFillText()))
        return false;
    return !options_.genericInertia || inertia_.IsReady() || inertia_.Compile(PassVertexText(), InertiaText());
}

void PhysicsStage::Release() {
    for (ffglex::FFGLShader* p :
         {&signal_, &physics_, &inertia_, &emptyTilesProgram_, &emptyMapProgram_, &emptyFillProgram_})
        p->FreeGLResources();
    emptyTiles_.Release();
    emptyMap_.Release();
    physBoth_[0].Release();
    physBoth_[1].Release();
    physPair_.Release();
    physVPair_.Release();
    depth_.Release();  // after the framebuffers that hold it
    signalTarget_.Release();
    inertiaTarget_.Release();
    size_ = {};
}

bool PhysicsStage::Allocate(Size field) {
    if (field == size_ && physPair_.BothExist() && physVPair_.BothExist()) return true;
    size_ = {};
    const int w = field.width, h = field.height;
    if (!depth_.Create(w, h)) return false;
    for (int k = 0; k < 2; ++k) {
        if (!physPair_[k].Create(w, h, GL_RGBA16F) || !physVPair_[k].Create(w, h, GL_RGBA16F)) return false;
        // Re-made with the textures: a dual target borrows them.
        if (!physBoth_[k].Create(physPair_[k], physVPair_[k]) || !depth_.AttachTo(physBoth_[k].View().framebuffer)) return false;
        // Clearing goes through glClear, which ignores the viewport; the caller's is untouched.
        ClearTarget(physPair_[k]);
        ClearTarget(physVPair_[k]);
    }
    if (options_.genericInertia && !inertiaTarget_.Create(w, h, GL_RGBA16F)) return false;
    if (!signalTarget_.Create(w + 2 * kSignalPad, h + 2 * kSignalPad, GL_RGBA32F)) return false;
    const int tw = (w + kEmptyTile - 1) / kEmptyTile, th = (h + kEmptyTile - 1) / kEmptyTile;
    if (!emptyTiles_.Create(tw, th, GL_R8) || !emptyMap_.Create(tw, th, GL_R8)) return false;
    warm_ = 2;
    interval_.Invalidate();
    size_ = field;
    return true;
}

// --- The frame -------------------------------------------------------------------------------

void PhysicsStage::Run(FrameContext& fc) {
    // This frame's interval; everything from here on uses it.
    fc.dt = interval_.Advance(fc.hostTime);
    const float inertiaAmount = fc.params[Param::Inertia];

    // Taps on texel centres read through the centred sampler: all of the signal pass's, and the
    // physics pass's of physVTex (its window and neighbour taps fall between texels).
    PassRecord signal;
    signal.program = &signal_;
    signal.target = &signalTarget_;
    signal.textures = {{0, "fieldTex", fc.maskField, fc.centred}, {1, "physVTex", physVPair_.Current().texture, fc.centred}};
    const float pad = static_cast<float>(kSignalPad);
    signal.uniforms = {PassUniform::Vec2("fieldTexel", fc.texelX, fc.texelY),
                       PassUniform::Float("signalPad", pad)};

    // Where the field and the state are zero out to the physics window's reach, the physics pass's
    // answer is known (zeros): written there first, and the pass itself kept off by the depth test.
    const bool skipEmpty = BuildEmptyMap(fc, inertiaAmount);
    PassRecord fill;
    fill.program = &emptyFillProgram_;
    fill.target = &physBoth_[1 - physPair_.index].View();
    fill.textures = {{0, "emptyTex", emptyMap_.texture}};
    fill.uniforms = {PassUniform::Vec2("fieldSize", static_cast<float>(fc.field.width),
                                       static_cast<float>(fc.field.height))};
    fill.instances = emptyMap_.width * emptyMap_.height;
    fill.beforeDraw = DepthBuffer::BeginFill;

    PassRecord phys;
    phys.program = &physics_;
    phys.target = &physBoth_[1 - physPair_.index].View();
    phys.textures = {{0, "fieldTex", fc.maskField},
                     {1, "physTex", physPair_.Current().texture},
                     {2, "physVTex", physVPair_.Current().texture, fc.centred},
                     {3, "signalTex", signalTarget_.texture}};
    phys.uniforms = {PassUniform::Vec2("fieldTexel", fc.texelX, fc.texelY),
                     PassUniform::Float("signalPad", pad), PassUniform::Float("dt", fc.dt),
                     PassUniform::Float("warm", warm_ <= 0 ? 1.0f : 0.0f),
                     PassUniform::Float("inertia", inertiaAmount)};
    bool ran = RunPass(signal, *fc.gl);
    const bool filled = ran && skipEmpty && RunPass(fill, *fc.gl);
    ran = ran && RunPass(phys, *fc.gl);
    if (filled) DepthBuffer::EndSkip();
    if (ran) {
        physPair_.Swap();
        physVPair_.Swap();
        if (warm_ > 0) --warm_;
    }
    fc.physField = physPair_.Newest().texture;

    const bool prePass = options_.genericInertia && fc.prePass && inertiaTarget_.Exists();
    if (prePass && inertiaAmount > 0.0f) {
        PassRecord low;
        low.program = &inertia_;
        low.target = &inertiaTarget_;
        low.textures = {{0, "physTex", fc.physField}};
        low.uniforms = {PassUniform::Float(
            "aspYX", static_cast<float>(fc.hostVp[3]) / static_cast<float>(std::max(fc.hostVp[2], 1)))};
        RunPass(low, *fc.gl);
    }
    fc.inertiaField = prePass ? inertiaTarget_.texture : 0;
}

bool PhysicsStage::BuildEmptyMap(FrameContext& fc, float inertiaAmount) {
    // An "Inertia" that is no finite number turns the spring's zeros into NaN: computed everywhere.
    if (!skipEmpty_ || !std::isfinite(inertiaAmount) || !emptyMap_.Exists() || !depth_.Exists()) return false;
    PassRecord tiles;
    tiles.program = &emptyTilesProgram_;
    tiles.target = &emptyTiles_;
    tiles.textures = {{0, "fieldTex", fc.maskField},
                      {1, "physTex", physPair_.Current().texture},
                      {2, "physVTex", physVPair_.Current().texture}};
    PassRecord grow;
    grow.program = &emptyMapProgram_;
    grow.target = &emptyMap_;
    grow.textures = {{0, "tilesTex", emptyTiles_.texture}};
    return RunPass(tiles, *fc.gl) && RunPass(grow, *fc.gl);
}

}  // namespace framework

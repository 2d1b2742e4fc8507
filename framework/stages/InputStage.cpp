#include "framework/stages/InputStage.h"

#include "framework/PassTimer.h"
#include "framework/gpu/OffscreenPass.h"
#include "framework/math/AnalysisMath.h"

namespace framework {

// --- Program texts ---------------------------------------------------------------------------
//
// `warm` < 0.5 means the history texture is not valid yet (new target, reset): a pass then writes
// the current frame and reads nothing from prevTex, whose content is undefined.

namespace {

// Only alpha is carried across frames; colour is re-derived from the current frame so a keyed
// performer's picture never smears. Straight colour falls back to the previous frame only where
// the current texel is (almost) transparent and the history is valid.
// The target holds 255ths. A blend step smaller than half of one (k below 0.5 and the alpha one
// step from the input's) would round back to the stored value for ever: where the performer left,
// alpha 1/255 stayed behind with a straight colour of rounding noise, which "Luma Key" keys as
// the person. So each blended step moves at least one 255th towards the input's alpha, never past it.
const char* const kStabilisePart = R"(
in vec2 uv;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;
float towards(float p, float c, float k)
{
    float a = mix(p, c, k);
    const float step8 = 1.0 / 255.0;
    return c > p ? min(c, max(a, p + step8)) : max(c, min(a, p - step8));
}
vec4 stabilised(vec4 c, vec4 p)
{
    bool blend = warm > 0.5;
    float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
    float alpha = blend ? towards(p.a, c.a, k) : c.a;
    vec3 s = vec3(0.0);
    if (c.a > 0.02) {
        s = c.rgb / c.a;
    } else if (blend && p.a > 0.001) {
        s = p.rgb / p.a;
    }
    return vec4(s * alpha, alpha);
}
)";

const char* const kStabiliseMain = R"(
out vec4 fragColor;
void main()
{
    fragColor = stabilised(texture(inputTexture, uv), texture(prevTex, uv));
}
)";

// The reveal history in two steps over the stabilised input's grid. First the change test once per
// point: a point counts as changed when its luma or alpha moved by thr.
const char* const kRevealChangePart = R"(
float revealLum(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
vec4 revealChange(vec4 c, vec4 q, float thr)
{
    float d = max(abs(revealLum(c.rgb) - revealLum(q.rgb)), 0.8 * abs(c.a - q.a));
    return vec4(d >= thr ? 1.0 : 0.0, 0.0, 0.0, 1.0);
}
)";

// With reveal on, the change test against the previous stabilised texel (which this pass reads
// anyway) is written beside the result. It must see the result as the 8-bit target stores it,
// hence the rounding to 255ths; the previous texel comes from that target already.
const char* const kStabiliseRevealMain = R"(
layout(location = 0) out vec4 stabOut;
layout(location = 1) out vec4 changeOut;
uniform float thr;
void main()
{
    vec4 p = texture(prevTex, uv);
    vec4 s = stabilised(texture(inputTexture, uv), p);
    stabOut = s;
    changeOut = revealChange(floor(clamp(s, 0.0, 1.0) * 255.0 + 0.5) / 255.0, p, thr);
}
)";

const char* const kRevealChangeMain = R"(
in vec2 uv;
out vec4 fragColor;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float thr;
void main()
{
    fragColor = revealChange(texture(curTex, uv), texture(prevTex, uv), thr);
}
)";

// Then the 3x3 count over the stored answers: a count of 1 or 2 is noise (a single flickering
// pixel), 5 or more is a moving edge and reveals fully. The answers are exactly 0 or 1, so a
// linear-filtered tap between texels reads their mean: one tap at the corner of the lower-left 2x2
// block, one between the two texels of the right column's lower pair, one between the top row's
// left pair, one on the top-right texel (4 taps for 9 texels). Each mean times its texel count is
// rounded back to a whole count, which keeps the sum exact even with the coarse filter weights of
// 8-bit targets. At the border, clamp to edge repeats the edge texels for a filtered tap as for a
// centred one. `decay` is already scaled to the frame interval; `warm` = 0 detects nothing while
// existing trails keep fading.
const char* const kRevealCountFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D changeTex;
uniform sampler2D histTex;
uniform vec2 texel;
uniform float decay;
uniform float warm;
void main()
{
    float n = floor(4.0 * texture(changeTex, uv + vec2(-0.5, -0.5) * texel).r + 0.5)
            + floor(2.0 * texture(changeTex, uv + vec2(1.0, -0.5) * texel).r + 0.5)
            + floor(2.0 * texture(changeTex, uv + vec2(-0.5, 1.0) * texel).r + 0.5)
            + floor(texture(changeTex, uv + texel).r + 0.5);
    float raw = smoothstep(2.5, 5.0, n) * warm;
    vec2 dx = vec2(2.0 * texel.x, 0.0);
    vec2 dy = vec2(0.0, 2.0 * texel.y);
    float hb = 0.5 * texture(histTex, uv).r
             + 0.125 * (texture(histTex, uv + dx).r + texture(histTex, uv - dx).r
                        + texture(histTex, uv + dy).r + texture(histTex, uv - dy).r);
    float history = max(raw, hb * decay);
    fragColor = vec4(history, raw, 0.0, 1.0);
}
)";

const char* const kVersion = "#version 410 core\n";

}  // namespace

const std::string& InputStage::StabiliseText() {
    static const std::string text = std::string(kVersion) + kStabilisePart + kStabiliseMain;
    return text;
}

const std::string& InputStage::StabiliseRevealText() {
    static const std::string text = std::string(kVersion) + kStabilisePart + kRevealChangePart + kStabiliseRevealMain;
    return text;
}

const std::string& InputStage::RevealChangeText() {
    static const std::string text = std::string(kVersion) + kRevealChangePart + kRevealChangeMain;
    return text;
}

const std::string& InputStage::RevealCountText() {
    static const std::string text = kRevealCountFS;
    return text;
}

// --- Life ------------------------------------------------------------------------------------

bool InputStage::Init() { return stabilise_.IsReady() || stabilise_.Compile(PassVertexText(), StabiliseText()); }

void InputStage::StartPrograms() {
    if (!options_.motionGroup) return;
    for (auto [program, text] : {std::pair{&stabiliseReveal_, &StabiliseRevealText()},
                                 std::pair{&revealCount_, &RevealCountText()}}) {
        if (!program->IsReady() && !program->IsPending()) program->Start(PassVertexText(), *text);
    }
}

void InputStage::PollPrograms() {
    stabiliseReveal_.Poll();
    revealCount_.Poll();
}

void InputStage::Release() {
    for (ffglex::FFGLShader* p : {&stabilise_, &stabiliseReveal_, &revealCount_}) p->FreeGLResources();
    // Dual targets borrow the textures of the targets they join: released first.
    stabChange_[0].Release();
    stabChange_[1].Release();
    stabPair_.Release();
    revealPair_.Release();
    revealChange_.Release();
    stabSize_ = {};
    stabActive_ = false;
    revealActive_ = false;
    revealCompileFailed_ = false;
}

// --- The frame -------------------------------------------------------------------------------

bool InputStage::RevealWanted(const FrameParams& params, bool motionGroup) {
    return motionGroup && params[Param::MotionMode] > 0.5f && params[Param::Motion] > 0.001f;
}

void InputStage::Run(FrameContext& fc) {
    PassTimer::Active().Start(kSlotStab);
    fc.workingInput = fc.hostInput;
    const float edgeSmooth = fc.params[Param::EdgeSmooth];
    const float amin = fxanalysis::EdgeSmoothAmin(edgeSmooth, fc.dtPrev);
    const bool reveal = RevealWanted(fc.params, options_.motionGroup);
    const bool person = fc.params[Param::Scope] >= 0.5f;
    const bool stabilise = (person && edgeSmooth > 0.001f) || reveal;
    if (stabilise && !stabActive_) {
        stabWarm_ = 2;
        revealWarm_ = 2;
    }
    if (reveal && !revealActive_) {
        revealWarm_ = 2;
        // The history of an earlier reveal period is still in the pair; read as a trail it
        // would show the effect where nothing moves now. Reveal starts from nothing, as it does
        // with a freshly allocated pair.
        if (revealPair_.BothExist()) {
            ClearTarget(revealPair_[0]);
            ClearTarget(revealPair_[1]);
        }
    }
    stabActive_ = stabilise;
    revealActive_ = stabilise && reveal;

    if (stabilise) Stabilise(fc, StabSize(fc.hardware.width, fc.hardware.height, fc.scale, fc.render), amin, reveal);
    if (options_.motionGroup && revealPair_.Newest().Exists()) fc.revealField = revealPair_.Newest().texture;
}

// False (latched until Release) when one of the two does not compile.
bool InputStage::EnsureRevealPrograms() {
    if (revealCompileFailed_) return false;
    // Programs started at GL initialisation are settled (no stand-in: waited for if unfinished).
    const auto ensure = [](ffglex::FFGLShader& p, const std::string& fragment) {
        if (p.IsReady()) return true;
        return p.IsPending() ? p.Settle() : p.Compile(PassVertexText(), fragment);
    };
    if (!ensure(stabiliseReveal_, StabiliseRevealText()) || !ensure(revealCount_, RevealCountText()))
        revealCompileFailed_ = true;
    return !revealCompileFailed_;
}

bool InputStage::EnsureRevealTargets(Size stab) {
    if (!revealPair_[0].Exists() || !revealPair_[1].Exists()) {
        revealWarm_ = 2;
        // r history, g this frame's raw answer: all the main pass and the count read.
        if (!revealPair_.Create(stab.width, stab.height, GL_RG8)) return false;
        // The history pass blends into what it reads: start from nothing rather than from
        // uninitialised memory.
        ClearTarget(revealPair_[0]);
        ClearTarget(revealPair_[1]);
    }
    if (revealChange_.Exists()) return true;
    // Made with the change store and released with it: a dual target borrows textures.
    const bool made = revealChange_.Create(stab.width, stab.height, GL_R8) &&
                      stabChange_[0].Create(stabPair_[0], revealChange_) &&
                      stabChange_[1].Create(stabPair_[1], revealChange_);
    if (!made) {
        stabChange_[0].Release();
        stabChange_[1].Release();
        revealChange_.Release();
    }
    return made;
}

void InputStage::Stabilise(FrameContext& fc, Size stab, float amin, bool reveal) {
    if (stab != stabSize_ || !stabPair_.BothExist()) {
        stabChange_[0].Release();
        stabChange_[1].Release();
        revealPair_.Release();
        revealChange_.Release();
        stabWarm_ = 2;
        revealWarm_ = 2;
        if (!stabPair_.Create(stab.width, stab.height, GL_RGBA8)) {
            // Forget the size so a later frame retries the whole pair rather than running with
            // one member missing.
            stabSize_ = {};
            return;
        }
        stabSize_ = stab;
    }
    const bool revealOn = reveal && EnsureRevealPrograms() && EnsureRevealTargets(stab);

    // With reveal on, the same pass writes each point's change test (against the previous
    // stabilised texel it reads anyway) into revealChange_; the 3x3 count reads the stored answers.
    PassRecord stabPass;
    stabPass.program = revealOn ? &stabiliseReveal_ : &stabilise_;
    stabPass.target = revealOn ? &stabChange_[1 - stabPair_.index].View() : &stabPair_.Other();
    // At the input's own size every tap lands on a texel centre; a scaled-down grid needs the
    // input filtered.
    stabPass.textures = {{0, "inputTexture", fc.hostInput, stab == fc.hardware ? fc.centred : 0u},
                         {1, "prevTex", stabPair_.Current().texture, fc.centred}};
    stabPass.uniforms = {PassUniform::Float("amin", amin), PassUniform::Float("warm", stabWarm_ <= 0 ? 1.0f : 0.0f)};
    if (revealOn) {
        stabPass.uniforms.push_back(
            PassUniform::Float("thr", fxanalysis::RevealThreshold(fc.params[Param::MotionSens])));
    }
    if (!RunPass(stabPass, *fc.gl)) return;
    stabPair_.Swap();
    if (stabWarm_ > 0) --stabWarm_;
    fc.workingInput = stabPair_.Newest().texture;
    fc.stabilised = true;

    if (!revealOn) return;
    PassRecord count;
    count.program = &revealCount_;
    count.target = &revealPair_.Other();
    count.textures = {{0, "changeTex", revealChange_.texture}, {1, "histTex", revealPair_.Current().texture, fc.centred}};
    count.uniforms = {
        PassUniform::Vec2("texel", 1.0f / static_cast<float>(stab.width), 1.0f / static_cast<float>(stab.height)),
        PassUniform::Float("decay", fxanalysis::DecayForFrame(fc.params[Param::MotionDecay], fc.dtPrev)),
        PassUniform::Float("warm", (revealWarm_ <= 0 && stabWarm_ <= 0) ? 1.0f : 0.0f)};
    if (!RunPass(count, *fc.gl)) return;
    revealPair_.Swap();
    if (revealWarm_ > 0) --revealWarm_;
    fc.revealPass = true;
}

}  // namespace framework

#include "framework/stages/FieldStage.h"

#include "framework/PassTimer.h"
#include "framework/gpu/OffscreenPass.h"
#include "framework/math/AnalysisMath.h"

namespace framework {

// --- Program texts ---------------------------------------------------------------------------
//
// `warm` < 0.5 means the history texture is not valid yet (new target, reset): a pass then writes
// the current frame and reads nothing from prevTex, whose content is undefined.

namespace {

const char* const kVersion = "#version 410 core\n";

// The mask downsample and the motion field read the same four bilinear input taps per field texel,
// so with the motion group on one program does both and writes the two targets (MaskMotionText);
// each alone is the same text with the other part left out. The field covers only the valid part
// of the input, hence the clamp to 0..1 before scaling by maxUV. Taps in the order (-,-), (+,-),
// (-,+), (+,+).
const char* const kFieldTaps = R"(
in vec2 uv;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
void inputTaps(out vec4 c[4])
{
    vec2 o = fieldTexel * 0.25;
    for (int k = 0; k < 4; ++k) {
        vec2 off = vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
        c[k] = texture(inputTexture, clamp(uv + off, 0.0, 1.0) * maxUV);
    }
}
)";

const char* const kMaskPart = R"(
uniform float maskMode;
uniform float lumaKey;
vec4 maskTexel(vec4 c[4])
{
    int mode = int(maskMode + 0.5);
    float M = 0.0;
    float L = 0.0;
    for (int k = 0; k < 4; ++k) {
        vec3 s = c[k].a > 0.0001 ? c[k].rgb / c[k].a : vec3(0.0);
        float y = dot(s, vec3(0.299, 0.587, 0.114));
        float m;
        if (mode == 1) {
            m = smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) * c[k].a;  // as maskAt: weighted by alpha
        } else if (mode == 2) {
            m = 1.0;
        } else {
            m = c[k].a;
        }
        M += m;
        L += y * c[k].a;
    }
    return vec4(M * 0.25, 0.0, 0.0, L * 0.25);
}
)";

// Motion: the b channel stores this run's luma so the next run compares against it; history
// diffuses towards its neighbours while it fades, so trails soften and never stick. `decay` is
// already scaled to the frame interval; `warm` = 0 detects nothing while trails keep fading.
const char* const kMotionPart = R"(
uniform sampler2D prevTex;
uniform float sens;
uniform float decay;
uniform float warm;
float lum(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
vec4 motionTexel(vec4 c[4])
{
    float Lc = 0.25 * (lum(c[0].rgb) + lum(c[1].rgb) + lum(c[2].rgb) + lum(c[3].rgb));
    vec4 p = texture(prevTex, uv);
    // sens outside 0..1 would invert the smoothstep edges (undefined in GLSL).
    float thr = mix(0.14, 0.012, clamp(sens, 0.0, 1.0));
    float raw = smoothstep(thr, 2.5 * thr + 0.02, abs(Lc - p.b)) * warm;
    float nb = 0.25 * (texture(prevTex, uv + vec2(fieldTexel.x, 0.0)).r
                     + texture(prevTex, uv - vec2(fieldTexel.x, 0.0)).r
                     + texture(prevTex, uv + vec2(0.0, fieldTexel.y)).r
                     + texture(prevTex, uv - vec2(0.0, fieldTexel.y)).r);
    float history = max(raw, mix(p.r, nb, 0.5) * decay);
    return vec4(history, raw, Lc, 1.0);
}
)";

const char* const kMaskMain = R"(
out vec4 fragColor;
void main()
{
    vec4 c[4];
    inputTaps(c);
    fragColor = maskTexel(c);
}
)";

const char* const kMotionMain = R"(
out vec4 fragColor;
void main()
{
    vec4 c[4];
    inputTaps(c);
    fragColor = motionTexel(c);
}
)";

const char* const kMaskMotionMain = R"(
layout(location = 0) out vec4 maskOut;
layout(location = 1) out vec4 motionOut;
void main()
{
    vec4 c[4];
    inputTaps(c);
    maskOut = maskTexel(c);
    motionOut = motionTexel(c);
}
)";

// One program for both directions: the horizontal run blurs r into g and b, the vertical run
// blurs those g and b again, giving separable 2D gaussians. Taps land on texel centres, and the
// targets clamp to edge, so samples outside the field repeat its border. The wide loop reads the
// same texture through its own unit (srcWide), which the stage binds unfiltered.
const char* const kFieldBlurFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
uniform sampler2D srcWide;  // src again, for the wide loop's taps
uniform vec2 dir;
uniform float passIndex;
void main()
{
    vec4 c = texture(src, uv);
    bool horizontal = passIndex < 0.5;
    float soft = 0.0;
    float softW = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = exp(-float(i * i) / 8.0);
        vec4 t = texture(src, uv + dir * float(i));
        soft += w * (horizontal ? t.r : t.g);
        softW += w;
    }
    float wide = 0.0;
    float wideW = 0.0;
    for (int i = -7; i <= 7; ++i) {
        float w = exp(-float(i * i) / 32.0);
        vec4 t = texture(srcWide, uv + dir * float(3 * i));
        wide += w * (horizontal ? t.r : t.b);
        wideW += w;
    }
    fragColor = vec4(c.r, soft / softW, wide / wideW, c.a);
}
)";

// Per channel: small changes are blended towards the current field with weight amin, large ones
// (a person entering or leaving) pass at once. The select keeps undefined history (even NaN in a
// fresh half-float target) out of the warm-up output.
const char* const kFieldStabFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;
void main()
{
    vec4 c = texture(curTex, uv);
    vec4 p = texture(prevTex, uv);
    vec4 a = clamp(amin + smoothstep(vec4(0.06), vec4(0.35), abs(c - p)), 0.0, 1.0);
    fragColor = warm > 0.5 ? mix(p, c, a) : c;
}
)";

}  // namespace

const std::string& FieldStage::MaskDownsampleText() {
    static const std::string text = std::string(kVersion) + kFieldTaps + kMaskPart + kMaskMain;
    return text;
}

const std::string& FieldStage::MotionFieldText() {
    static const std::string text = std::string(kVersion) + kFieldTaps + kMotionPart + kMotionMain;
    return text;
}

const std::string& FieldStage::MaskMotionText() {
    static const std::string text = std::string(kVersion) + kFieldTaps + kMaskPart + kMotionPart + kMaskMotionMain;
    return text;
}

const std::string& FieldStage::BlurText() {
    static const std::string text = kFieldBlurFS;
    return text;
}

const std::string& FieldStage::StabiliserText() {
    static const std::string text = kFieldStabFS;
    return text;
}

// --- Life ------------------------------------------------------------------------------------

bool FieldStage::Init() {
    ffglex::FFGLShader& down = options_.motionGroup ? maskMotionProgram_ : maskDownsample_;
    const std::string& downText = options_.motionGroup ? MaskMotionText() : MaskDownsampleText();
    for (auto [program, text] : {std::pair{&down, &downText}, std::pair{&blur_, &BlurText()},
                                 std::pair{&stabiliser_, &StabiliserText()}}) {
        if (!program->IsReady() && !program->Compile(PassVertexText(), *text)) return false;
    }
    return true;
}

void FieldStage::Release() {
    for (ffglex::FFGLShader* p : {&maskDownsample_, &maskMotionProgram_, &blur_, &stabiliser_}) p->FreeGLResources();
    maskMotion_[0].Release();
    maskMotion_[1].Release();
    fieldRaw_.Release();
    fieldScratch_.Release();
    maskPair_.Release();
    motionPair_.Release();
    size_ = {};
}

bool FieldStage::Allocate(Size field) {
    if (field == size_ && fieldRaw_.Exists() && fieldScratch_.Exists()) return true;

    // Any failure forgets the stored size, so the next frame re-creates the whole set instead of
    // finding a matching size with some targets missing.
    size_ = {};
    const int w = field.width, h = field.height;
    if (!fieldRaw_.Create(w, h, GL_RGBA16F) || !fieldScratch_.Create(w, h, GL_RGBA16F) ||
        !maskPair_.Create(w, h, GL_RGBA16F))
        return false;
    fieldWarm_ = 2;
    if (options_.motionGroup) {
        if (!motionPair_.Create(w, h, GL_RGBA16F)) return false;
        // Clearing goes through glClear, which ignores the viewport; the caller's is untouched.
        ClearTarget(motionPair_[0]);
        ClearTarget(motionPair_[1]);
        // Re-made with the textures: a dual target borrows them.
        if (!maskMotion_[0].Create(fieldRaw_, motionPair_[0]) || !maskMotion_[1].Create(fieldRaw_, motionPair_[1]))
            return false;
        motionWarm_ = 2;
    }
    size_ = field;
    return true;
}

// --- The frame -------------------------------------------------------------------------------

void FieldStage::Run(FrameContext& fc) {
    PassTimer::Active().Start(kSlotFields);
    Downsample(fc);
    Blur(fc);
    Stabilise(fc);
    fc.maskField = maskPair_.Newest().texture;
    fc.motionField = options_.motionGroup ? motionPair_.Newest().texture : 0;
}

void FieldStage::Downsample(const FrameContext& fc) {
    // With the motion group the motion field shares the downsample's input taps: one pass writes
    // fieldRaw_ and the next motion field together.
    PassRecord down;
    down.textures = {{0, "inputTexture", fc.workingInput}};
    down.uniforms = {PassUniform::Vec2("maxUV", fc.maxU, fc.maxV), PassUniform::Vec2("fieldTexel", fc.texelX, fc.texelY),
                     PassUniform::Float("maskMode", fc.maskMode),
                     PassUniform::Float("lumaKey", fc.params[Param::LumaKey])};
    if (!options_.motionGroup) {
        down.program = &maskDownsample_;
        down.target = &fieldRaw_;
        RunPass(down, *fc.gl);
        return;
    }
    down.program = &maskMotionProgram_;
    down.target = &maskMotion_[1 - motionPair_.index].View();
    down.textures.push_back({1, "prevTex", motionPair_.Current().texture, fc.centred});
    down.uniforms.push_back(PassUniform::Float("sens", fc.params[Param::MotionSens]));
    down.uniforms.push_back(
        PassUniform::Float("decay", fxanalysis::DecayForFrame(fc.params[Param::MotionDecay], fc.dtPrev)));
    down.uniforms.push_back(PassUniform::Float("warm", motionWarm_ <= 0 ? 1.0f : 0.0f));
    if (RunPass(down, *fc.gl)) {
        motionPair_.Swap();
        if (motionWarm_ > 0) --motionWarm_;
    }
}

void FieldStage::Blur(const FrameContext& fc) {
    // Every tap below lands on a texel centre, but only the wide blur and the histories (motion
    // above, the stabiliser's previous field) read through the centred sampler. The narrow blur and
    // the stabiliser's current field keep the texture's filtering: the mask's one-texel edges make
    // the picture answer even to the rounding-sized weight a filtered tap gives the neighbour
    // there (the stored frames moved by up to 90/255 without it).
    PassRecord across;
    across.program = &blur_;
    across.target = &fieldScratch_;
    across.textures = {{0, "src", fieldRaw_.texture}, {1, "srcWide", fieldRaw_.texture, fc.centred}};
    across.uniforms = {PassUniform::Vec2("dir", fc.texelX, 0.0f), PassUniform::Float("passIndex", 0.0f)};
    RunPass(across, *fc.gl);

    PassRecord down;
    down.program = &blur_;
    down.target = &fieldRaw_;
    down.textures = {{0, "src", fieldScratch_.texture}, {1, "srcWide", fieldScratch_.texture, fc.centred}};
    down.uniforms = {PassUniform::Vec2("dir", 0.0f, fc.texelY), PassUniform::Float("passIndex", 1.0f)};
    RunPass(down, *fc.gl);
}

void FieldStage::Stabilise(const FrameContext& fc) {
    PassRecord stab;
    stab.program = &stabiliser_;
    stab.target = &maskPair_.Other();
    stab.textures = {{0, "curTex", fieldRaw_.texture}, {1, "prevTex", maskPair_.Current().texture, fc.centred}};
    stab.uniforms = {PassUniform::Float("amin", fxanalysis::FieldStabAmin(fc.params[Param::EdgeSmooth], fc.dtPrev)),
                     PassUniform::Float("warm", fieldWarm_ <= 0 ? 1.0f : 0.0f)};
    if (RunPass(stab, *fc.gl)) {
        maskPair_.Swap();
        if (fieldWarm_ > 0) --fieldWarm_;
    }
}

}  // namespace framework

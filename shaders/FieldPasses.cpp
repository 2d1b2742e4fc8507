// Input stabilisation, the mask field and the motion field (field grid).
//
// Uniform contract (set by the frame driver by name, every run):
//   kStabilizeFS       inputTexture (unit 0), prevTex (1); amin, warm
//   kStabilizeRevealFS the same and thr; writes the result at location 0 and the reveal change
//                      test of that result against prevTex at 1 (as kRevealChangeFS would)
//   kMaskDownsampleFS  inputTexture (0); maxUV, fieldTexel, maskMode, lumaKey
//   kMotionFieldFS     inputTexture (0), prevTex (1); maxUV, fieldTexel, sens, decay, warm
//   kMaskMotionFS      both of the above; writes the mask at location 0, the motion field at 1
//   kFieldBlurFS       src (0), srcWide (1) = src; dir, passIndex (0 = horizontal, 1 = vertical)
//   kFieldStabFS       curTex (0), prevTex (1); amin, warm
// `warm` < 0.5 means the history texture is not valid yet (new target, reset): the pass then
// writes the current frame and reads nothing from prevTex, whose content is undefined.
#include <string>

#include "shaders/FrameworkPasses.h"

namespace shaders {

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

}  // namespace

namespace {

// The mask downsample and the motion field read the same four bilinear input taps per field texel,
// so with the motion group on one program does both and writes the two targets (kMaskMotionFS);
// each alone (kMaskDownsampleFS, kMotionFieldFS) is the same text with the other part left out.
// The field covers only the valid part of the input, hence the clamp to 0..1 before scaling by
// maxUV. Taps in the order (-,-), (+,-), (-,+), (+,+).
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

// Assembled once at load; the texts above are only read here.
const std::string kMaskDownsampleText = std::string("#version 410 core\n") + kFieldTaps + kMaskPart + kMaskMain;
const std::string kMotionFieldText = std::string("#version 410 core\n") + kFieldTaps + kMotionPart + kMotionMain;
const std::string kMaskMotionText =
    std::string("#version 410 core\n") + kFieldTaps + kMaskPart + kMotionPart + kMaskMotionMain;

}  // namespace

const char* const kMaskDownsampleFS = kMaskDownsampleText.c_str();
const char* const kMotionFieldFS = kMotionFieldText.c_str();
const char* const kMaskMotionFS = kMaskMotionText.c_str();

namespace {
const std::string kStabilizeText = std::string("#version 410 core\n") + kStabilisePart + kStabiliseMain;
const std::string kStabilizeRevealText =
    std::string("#version 410 core\n") + kStabilisePart + kRevealChangePart + kStabiliseRevealMain;
}  // namespace

const char* const kStabilizeFS = kStabilizeText.c_str();
const char* const kStabilizeRevealFS = kStabilizeRevealText.c_str();

// One program for both directions: the horizontal run blurs r into g and b, the vertical run
// blurs those g and b again, giving separable 2D gaussians. Taps land on texel centres, and the
// targets clamp to edge, so samples outside the field repeat its border. The wide loop reads the
// same texture through its own unit (srcWide), which the frame driver binds unfiltered.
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

}  // namespace shaders

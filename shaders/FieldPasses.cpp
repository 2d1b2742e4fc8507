// Input stabilisation and the mask field.
//
// Uniform contract (set by the frame driver by name, every run):
//   kStabilizeFS       inputTexture (unit 0), prevTex (1); amin, warm
//   kMaskDownsampleFS  inputTexture (0); maxUV, fieldTexel, maskMode, lumaKey
//   kFieldBlurFS       src (0); dir, passIndex (0 = horizontal, 1 = vertical)
//   kFieldStabFS       curTex (0), prevTex (1); amin, warm
// `warm` < 0.5 means the history texture is not valid yet (new target, reset): the pass then
// writes the current frame and reads nothing from prevTex, whose content is undefined.
#include "shaders/FrameworkPasses.h"

namespace shaders {

// Only alpha is carried across frames; colour is re-derived from the current frame so a keyed
// performer's picture never smears. Straight colour falls back to the previous frame only where
// the current texel is (almost) transparent and the history is valid.
const char* const kStabilizeFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;
void main()
{
    vec4 c = texture(inputTexture, uv);
    vec4 p = texture(prevTex, uv);
    bool blend = warm > 0.5;
    float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
    float alpha = blend ? mix(p.a, c.a, k) : c.a;
    vec3 s = vec3(0.0);
    if (c.a > 0.02) {
        s = c.rgb / c.a;
    } else if (blend && p.a > 0.001) {
        s = p.rgb / p.a;
    }
    fragColor = vec4(s * alpha, alpha);
}
)";

// Four bilinear taps per field texel; the field covers only the valid part of the input, hence
// the clamp to 0..1 before scaling by maxUV.
const char* const kMaskDownsampleFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;
uniform float lumaKey;
void main()
{
    vec2 o = fieldTexel * 0.25;
    int mode = int(maskMode + 0.5);
    float M = 0.0;
    float L = 0.0;
    for (int k = 0; k < 4; ++k) {
        vec2 off = vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
        vec4 c = texture(inputTexture, clamp(uv + off, 0.0, 1.0) * maxUV);
        vec3 s = c.a > 0.0001 ? c.rgb / c.a : vec3(0.0);
        float y = dot(s, vec3(0.299, 0.587, 0.114));
        float m;
        if (mode == 1) {
            m = c.a < 0.0001 ? 0.0 : smoothstep(lumaKey - 0.04, lumaKey + 0.04, y);
        } else if (mode == 2) {
            m = 1.0;
        } else {
            m = c.a;
        }
        M += m;
        L += y * c.a;
    }
    fragColor = vec4(M * 0.25, 0.0, 0.0, L * 0.25);
}
)";

// One program for both directions: the horizontal run blurs r into g and b, the vertical run
// blurs those g and b again, giving separable 2D gaussians. Taps land on texel centres, and the
// targets clamp to edge, so samples outside the field repeat its border.
const char* const kFieldBlurFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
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
        vec4 t = texture(src, uv + dir * float(3 * i));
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

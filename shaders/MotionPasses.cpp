// Reveal history (stabilised-input grid); the motion field is in FieldPasses.cpp.
//
// Uniform contract:
//   kRevealChangeFS curTex (0), prevTex (1); thr. r = 1 where the point changed, else 0
//   kRevealCountFS  changeTex (0) = kRevealChangeFS's result, histTex (1); texel, decay, warm
// `decay` is already scaled to the frame interval by the driver; `warm` = 0 detects nothing
// while existing trails keep fading.
#include <string>

#include "shaders/FrameworkPasses.h"

namespace shaders {

// The reveal history in two steps over the stabilised input's grid. First the change test once per
// point: a point counts as changed when its luma or alpha moved by thr. With reveal on, the frame
// driver runs it inside the stabilisation pass (kStabilizeRevealFS), on the result it just made.
const char* const kRevealChangePart = R"(
float revealLum(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
vec4 revealChange(vec4 c, vec4 q, float thr)
{
    float d = max(abs(revealLum(c.rgb) - revealLum(q.rgb)), 0.8 * abs(c.a - q.a));
    return vec4(d >= thr ? 1.0 : 0.0, 0.0, 0.0, 1.0);
}
)";

namespace {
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
const std::string kRevealChangeText = std::string("#version 410 core\n") + kRevealChangePart + kRevealChangeMain;
}  // namespace

const char* const kRevealChangeFS = kRevealChangeText.c_str();

// Then the 3x3 count over the stored answers: a count of 1 or 2 is noise (a single flickering
// pixel), 5 or more is a moving edge and reveals fully. The answers are exactly 0 or 1, so a
// linear-filtered tap between texels reads their mean: one tap at the corner of the lower-left 2x2
// block, one between the two texels of the right column's lower pair, one between the top row's
// left pair, one on the top-right texel (4 taps for 9 texels). Each mean times its texel count is
// rounded back to a whole count, which keeps the sum exact even with the coarse filter weights of
// 8-bit targets. At the border, clamp to edge repeats the edge texels for a filtered tap as for a
// centred one.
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

}  // namespace shaders

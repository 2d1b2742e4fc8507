// The atlas pass: 384x256 texels, a 12x8 grid of 32x32 tiles, piece i owning column i % 12 and
// row i / 12 (row 0 at v = 0). Runs once per debris frame, after the simulation, into the
// non-current atlas; the whole atlas is rewritten every time.
//
// Uniform contract (units as the debris driver binds them):
//   fxTex (0)      this frame's capture, premultiplied
//   prevAtlas (1)  the current atlas, carried over for every piece not born this frame
//   s0Tex (2)      S0 just written by the simulation: xy = position (the birth point for newborns)
//   s2Tex (3)      S2 just written by the simulation: r = size, b = spawned
//   aspect         capture width / height
//
// A newborn piece's tile holds the square of side 2 * size frame heights around its birth point.
// The capture's clamp-to-edge sampling repeats the border texels for pieces born at the edge, so a
// tile is never cut short. Every other tile is copied unchanged, so a piece keeps the picture of
// the moment it broke off for its whole life.
#include "framework/debris/DebrisShaders.h"

namespace debris::glsl {

namespace {
const char* const kAtlasFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fxTex;
uniform sampler2D prevAtlas;
uniform sampler2D s0Tex;
uniform sampler2D s2Tex;
uniform float aspect;
void main()
{
    const vec2 grid = vec2(12.0, 8.0);
    ivec2 t = ivec2(floor(uv * grid));
    int i = t.y * 12 + t.x;
    vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    if (S2.b < 0.5) {
        fragColor = texture(prevAtlas, uv);
        return;
    }
    vec2 loc = fract(uv * grid) * 2.0 - 1.0;
    vec2 c = texelFetch(s0Tex, ivec2(i, 0), 0).xy;
    fragColor = texture(fxTex, c + loc * S2.r * vec2(1.0 / aspect, 1.0));
}
)";
}  // namespace

const char* AtlasFS() { return kAtlasFS; }

}  // namespace debris::glsl

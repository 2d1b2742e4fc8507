// The binning pass: one fragment per screen tile of the host viewport, listing the pieces the
// drawing pass has to visit there. It runs at tile resolution (a corner of the bin target) and
// tests every piece once per tile, with the drawing pass's own reach and contact-shadow
// conditions, against the tile's rectangle padded by a pixel on every side.
//
// Output: piece i is bit (i % 24) of channel i / 24, stored as a float (exact up to 2^24), so the
// drawing pass walks the list lowest index first and the layering stays as if it visited all 96.
//
// A piece is left out only when it cannot change a pixel of the tile:
//   - dead (life <= 0): the drawing pass skips it, and its shadow needs life >= 0.001;
//   - its reach ext (pieceReach, the drawing pass's own function on the same frame's state, so
//     the same life) misses the padded tile (tested with a little slack on ext, so rounding can
//     only add pieces, never drop one), and
//   - its contact shadow cannot reach the tile: the tile lies wholly above the floor strip
//     (uv.y >= 0.08), the piece is 0.2 or more above the floor, or the tile is so far to the side
//     that the shadow's exp() argument exceeds 64 (a share below 1e-27, under the rounding step of
//     any value it could be added to).
//
// Uniform contract: s0Tex..s3Tex (0..3) current piece state; lastDt, aspect, mStretch, mExpand,
// mFlutA, mFlutW, mQuant as in the drawing pass; shapeModel the material's shape model (one of the
// SHAPE_ constants); tileUV = tile side / viewport size, pixelUV = 1 / viewport size.
#include "framework/debris/DebrisShaders.h"

namespace debris::glsl {

namespace {
// After the #version line and the shape constants.
const char* const kBinHead = R"(out vec4 bins;
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform float lastDt;
uniform float aspect;
uniform float mStretch;
uniform float mExpand;
uniform float mFlutA;
uniform float mFlutW;
uniform float mQuant;
uniform int shapeModel;  // the material's shape model (the drawing program has it compiled in)
uniform vec2 tileUV;
uniform vec2 pixelUV;

const float DCAM = 2.0;
const float kShadowReach = 64.0;  // largest exp() argument of a contact shadow still counted

)";

const char* const kBinBody = R"(

void main()
{
    vec2 t = floor(gl_FragCoord.xy);
    vec2 lo = t * tileUV - pixelUV;
    vec2 hi = (t + 1.0) * tileUV + pixelUV;
    vec2 Plo = vec2(lo.x * aspect, lo.y);
    vec2 Phi = vec2(hi.x * aspect, hi.y);
    vec2 C = vec2(aspect * 0.5, 0.5);
    bool floorStrip = lo.y < 0.08;

    uint words[4] = uint[4](0u, 0u, 0u, 0u);
    for (int i = 0; i < 96; ++i) {
        ivec2 ti = ivec2(i, 0);
        float life = texelFetch(s1Tex, ti, 0).r;
        if (life <= 0.0) continue;
        vec4 S0 = texelFetch(s0Tex, ti, 0);
        float sizeS = texelFetch(s2Tex, ti, 0).r;
        float z = texelFetch(s3Tex, ti, 0).r;

        // The drawing pass's projection and reach, step for step.
        float persp = DCAM / max(DCAM + z, 0.35);
        vec2 cp = C + (vec2(S0.r * aspect, S0.g) - C) * persp;
        vec2 vP = vec2(S0.b * aspect, S0.a) * persp;
        float spd = length(vP);
        float sz0 = sizeS * persp;
        float ext =
            pieceReach(shapeModel, sz0, persp, spd, life, lastDt, mStretch, mExpand, mFlutA, mFlutW, mQuant);

        vec2 d = max(max(Plo - cp, cp - Phi), 0.0);
        bool body = dot(d, d) <= ext * ext * 1.002 + 1e-9;
        bool shadow = floorStrip && S0.g - 0.03 < 0.2 && life >= 0.001
                      && d.x * d.x <= kShadowReach * max(sz0 * sz0 * 2.0, 1e-6) * 1.002;
        if (body || shadow) words[i / 24] |= 1u << uint(i % 24);
    }
    bins = vec4(float(words[0]), float(words[1]), float(words[2]), float(words[3]));
}
)";

// The vertex stage of the binned drawing and the plain pass: the screen quad once per block of
// kTileGroup x kTileGroup tiles (instance n is block (n % blocksAcross, n / blocksAcross)), placed
// over the block's pixels of the host viewport when some tile of the block has a list (listed 1,
// the drawing program) or when none has (listed 0, the plain pass), else collapsed to a point
// outside clip space. So every pixel is drawn once, and the drawing program runs only near pieces.
// Blocks rather than single tiles: this renderer shades the pixels along a quad's diagonal for
// both of its triangles, a quarter more work on a quad of 16 pixels but a sixteenth on one of 64.
// Block edges fall on pixel edges; the blocks at the edges reach past the viewport and are
// clipped to it.
const char* const kTileVS = R"(#version 410 core
layout(location = 1) in vec2 vUV;
uniform sampler2D binTex;
uniform ivec2 tileCount;  // tiles across and up the viewport
uniform int tileSize;
uniform vec2 viewSize;
uniform int listed;
const int kTileGroup = 4;
void main()
{
    int blocksAcross = (tileCount.x + kTileGroup - 1) / kTileGroup;
    ivec2 b = ivec2(gl_InstanceID % blocksAcross, gl_InstanceID / blocksAcross) * kTileGroup;
    ivec2 e = min(b + kTileGroup, tileCount);
    bool hasList = false;
    for (int y = b.y; y < e.y; ++y)
        for (int x = b.x; x < e.x; ++x) hasList = hasList || texelFetch(binTex, ivec2(x, y), 0) != vec4(0.0);
    vec2 px = (vec2(b) + vUV * float(kTileGroup)) * float(tileSize);
    gl_Position = hasList == (listed != 0) ? vec4(px / viewSize * 2.0 - 1.0, 0.0, 1.0)
                                           : vec4(2.0, 2.0, 2.0, 1.0);
}
)";

// The blocks of tiles without a list: what the drawing pass makes of a pixel no piece reaches
// (nothing in front, nothing behind), the effect output clamped to valid premultiplied colour.
const char* const kPlainFS = R"(#version 410 core
out vec4 fragColor;
uniform sampler2D fxTex;
uniform ivec2 viewOrigin;  // as in the drawing program
uniform vec2 viewSize;
void main()
{
    vec4 o = texture(fxTex, (gl_FragCoord.xy - vec2(viewOrigin)) / viewSize);
    o.a = clamp(o.a, 0.0, 1.0);
    o.rgb = clamp(o.rgb, vec3(0.0), vec3(o.a));
    fragColor = o;
}
)";

}  // namespace

const char* BinningFS() {
    static const std::string text =
        "#version 410 core\n" + ShapeDefines() + kBinHead + PieceReach() + kBinBody;
    return text.c_str();
}

const char* TileVS() { return kTileVS; }

const char* PlainFS() { return kPlainFS; }

}  // namespace debris::glsl

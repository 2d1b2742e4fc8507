// The drawing pass: the final output frame, written into the host's framebuffer at the host's
// viewport without blending. Every output pixel visits the pieces that can touch it; a piece is
// shaped and lit by the material's shape model, composited into a front layer (flying at the camera) or a
// back layer (at or behind the body plane), and the effect output is placed between the two, so an opaque
// effect hides everything behind it.
//
// Uniform contract (units as the debris driver binds them):
//   fxTex (0)              this frame's capture, premultiplied; sampled at uv, so a reduced render
//                          size is scaled back up bilinearly
//   atlasTex (1)           the current atlas: piece i's picture in tile (i % 12, i / 12)
//   s0Tex..s3Tex (2..5)    current piece state
//   lastDt, aspect, ptime  frame interval, capture width / height, debris clock
//   viewOrigin, viewSize   the host viewport (corner and size in window pixels)
//   mLife, mStretch, mExpand, mTwinkle, mAdditive, mQuant, mFlutA, mFlutW (floats); the shape
//                          model is the compile-time constant DEBRIS_SHAPE (DrawingVariant), one
//                          of the SHAPE_ constants (Materials.h)
//   binTex (6), tileSize, tileCount  the binning pass's tiles (see TileVS())
//
// Every pixel visits only the pieces the binning pass listed for its tile, lowest index first,
// and only blocks of tiles with a list are drawn (PlainFS() fills the rest). The list holds
// every piece whose reach or contact shadow reaches some pixel of the tile, so the
// picture is the one a visit of all 96 pieces in order would give.
//
// The reach (pieceReach): every model but gas keeps the padded radius
//   ext = sz0 (1 + mStretch spd 8) (1 + mExpand) 1.7 + mFlutA 0.2 + spd lastDt 1.5,
// whose cut is part of their picture. Gas is drawn at sz = sz0 g (1 + 0.35 endB), g = 1 + mExpand
// (1 - life), endB = 1 - smoothstep(0, 0.5, life), so ext (which takes the full growth 3.2 for
// "Gas Fire") is far too wide for young pieces. Its coverage at l (piece coordinates in units of
// sz, r = |l|, lobes o1, o2 at 0.45 and 0.4 from the centre, so |l - o| >= r - |o| for r >= 0.45;
// |lf| >= r as fore <= 1) is at most
//   m <= fade [0.32/g^2 (e^(-2.2 r^2) + 0.7 e^(-3 (r-0.45)^2) + 0.6 e^(-3.5 (r-0.4)^2))
//              + 0.35 endB 0.85 e^(-1.6 r^2)],   fade = smoothstep(0, 0.3, life) (1 - 0.85 endB)
// (the end-of-life mix adds at most 0.35 endB blob to m; depth of field and blur only shrink it).
// With each of the four terms at most 0.0009 / 4 the piece gives m <= 0.0009 < 0.001, the cut
// below which a piece is skipped; the terms' radii are R_k = s_k + sqrt(ln(4 c_k / (0.0009 / fade))
// / a_k), and the pass squeezes the coordinates along the travel by 1 + blurLen (sz (1 + blurLen)
// <= sz + 0.5 spd lastDt), shifts them by the flutter (at most mFlutA / mFlutW persp) and by the
// grid snap (at most 0.7072 max(sz, 0.004)), so the reach in aspect space is
//   max_k R_k (sz + 0.5 spd lastDt) + flutter + snap, capped at ext (whose cut stays as it was).
// For "Gas Fire" at rest the reach is 1.97 sz0 at life 1 (the worst-case alignment of the lobes
// falls under 0.001 from 1.84 sz0 on), 2.71 sz0 at life 0.8 and 3.77 sz0 at life 0.5, against
// ext = 5.44 sz0; below life 0.3 the end-of-life blob reaches past ext, which caps it. So a young
// piece covers a seventh of the area it did, a half-spent one half.
//
// Positions are in uv, sizes in frame heights; the shader works in aspect space P (one unit = one
// frame height on both axes). The shape models are one function each; they return the coverage,
// the colour (premultiplied), how much of the side face shows and the emissive share.
#include "framework/debris/DebrisShaders.h"

namespace debris::glsl {

namespace {

const char* const kPieceReach = R"(
// How far from its centre piece i can change a pixel (aspect space), from its state: the padded
// radius, and for gas the reach of its coverage at its life. One text, in the binning and the
// drawing pass alike (PieceReach()), so the two passes always agree on which pieces reach.
float pieceReach(int shape, float sz0, float persp, float spd, float life, float dt, float stretch,
                 float expand, float flutA, float flutW, float quant)
{
    float ext = sz0 * (1.0 + stretch * spd * 8.0) * (1.0 + expand) * 1.7 + flutA * 0.2 + spd * dt * 1.5;
    if (shape != SHAPE_GAS) return ext;
    // Gas: the coverage sum bounded term by term at |l| = r (each lobe at most 0.45 off the
    // centre), each term held to a quarter of the threshold 0.0009 (under the pass's cut 0.001);
    // the constants are ln(4 x coefficient), rounded up.
    float endB = 1.0 - smoothstep(0.0, 0.5, life);
    float grow = 1.0 + expand * (1.0 - life);
    float fade = smoothstep(0.0, 0.3, life) * (1.0 - 0.85 * endB);
    float lt = log(max(fade, 1e-30) / 0.0009);
    float lg = lt - 2.0 * log(grow);
    float r = max(max(sqrt(max(lg + 0.2469, 0.0) / 2.2), 0.45 + sqrt(max(lg - 0.1098, 0.0) / 3.0)),
                  0.4 + sqrt(max(lg - 0.2639, 0.0) / 3.5));
    r = max(r, sqrt(max(lt + log(max(1.19 * endB, 1e-30)), 0.0) / 1.6));
    float sz = sz0 * grow * (1.0 + 0.35 * endB);
    float gasReach = r * (sz + 0.5 * spd * dt) + abs(flutA) / max(flutW, 0.001) * persp
                     + (quant > 0.5 ? 0.7072 * max(sz, 0.004) : 0.0);
    return min(ext, gasReach);
}
)";

// After the #version line, the shape constants and DEBRIS_SHAPE.
const char* const kDrawHead = R"(out vec4 fragColor;
// The pixel's place in the host viewport, 0..1, from its window position: the program is drawn
// tile by tile (TileVS()), whose vertex stage carries no uv, and it and the plain pass must
// see the same value at a pixel.
uniform ivec2 viewOrigin;  // the host viewport's corner in window pixels
uniform vec2 viewSize;     // the host viewport's size in pixels
vec2 uv;
uniform sampler2D fxTex;
uniform sampler2D atlasTex;
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform float lastDt;
uniform float aspect;
uniform float ptime;
uniform float mLife;
uniform float mStretch;
uniform float mExpand;
uniform float mTwinkle;
uniform float mAdditive;
uniform float mQuant;
uniform float mFlutA;
uniform float mFlutW;
// This program draws one shape model, DEBRIS_SHAPE: the others and every test of the shape
// compile out, which this renderer would otherwise run for every piece at every pixel.
uniform sampler2D binTex;  // per screen tile, the pieces that can touch it (see BinningFS())
uniform int tileSize;      // tile side in pixels

const float DCAM = 2.0;                           // camera distance, frame heights
const vec3 Lk = vec3(-0.4472, 0.6202, 0.6202);    // key light
const vec2 kGrid = vec2(12.0, 8.0);               // atlas tiles
const float PI = 3.14159;
const float TAU = 6.28318;

float h21(vec2 p)
{
    p = fract(p * vec2(123.34, 456.21));
    p = p + dot(p, p + 45.32);
    return fract(p.x * p.y);
}

vec3 unpm(vec4 c, vec3 d) { return c.a > 0.001 ? c.rgb / c.a : d; }

// atan that is defined at the origin and gives the same answer on every driver.
float satan(float y, float x) { return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x); }

// What a shape model makes of one piece at this pixel.
struct Look {
    vec4 c;          // colour, premultiplied
    float m;         // coverage
    float thick;     // how much of the side face shows (shaded darker by the room light)
    float emissive;  // share of the light that goes to the glow layer
};

Look look(vec4 c, float m, float thick, float emissive)
{
    Look k;
    k.c = c;
    k.m = m;
    k.thick = thick;
    k.emissive = emissive;
    return k;
}

// Piece coordinates in units of its size: lf is foreshortened by the tilt, q runs along (x) and
// across (y) the direction of travel.
vec2 travelCoords(vec2 dp, vec2 e, float sz) { return vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz; }

// SHAPE_FRAGMENT: irregular fragment, a wobbly outline cut from the effect.
Look shapeFragment(vec2 lf, float fore, float ph, vec4 tex)
{
    float th = satan(lf.y, lf.x);
    float rr = 0.72 + 0.14 * sin(3.0 * th + ph) + 0.08 * sin(5.0 * th + 1.7 * ph);
    float r = length(lf);
    float m = 1.0 - smoothstep(rr - 0.06, rr, r);
    float thick = smoothstep(rr - 0.12 - (1.0 - fore) * 0.25, rr - 0.04, r) * 0.35;
    return look(tex, m, thick, 0.0);
}

// SHAPE_SOLID: cut solid, a polygon of 3, 4 or 5 sides whose cut edge catches the light.
Look shapeSolid(vec2 lf, float fore, float ph, vec4 tex)
{
    float nn = 3.0 + floor(fract(ph * 0.37) * 3.0);
    float th = satan(lf.y, lf.x) + ph;
    float rp = cos(PI / nn) / cos(mod(th, TAU / nn) - PI / nn);
    float r = length(lf);
    float edge = 0.82 * rp;
    float m = 1.0 - smoothstep(edge - 0.03, edge, r);
    float thick = smoothstep(edge - 0.1 - (1.0 - fore) * 0.35, edge - 0.02, r);
    vec4 c = tex;
    c.rgb += 0.3 * thick * c.a;
    return look(c, m, thick, 0.0);
}

// SHAPE_LEAF: leaf, pointed at both ends, lit across and with a midrib.
Look shapeLeaf(vec2 lf, vec4 tex)
{
    float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
    float m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * (abs(lf.y) <= 1.0 ? 1.0 : 0.0);
    float thick = smoothstep(w - 0.1, w - 0.02, abs(lf.x)) * 0.25;
    vec4 c = tex;
    c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
    c.rgb += vec3(0.12, 0.14, 0.05) * exp(-lf.x * lf.x * 90.0) * c.a;
    return look(c, m, thick, 0.0);
}

// SHAPE_DROPLET: droplet, a small sphere stretched along its travel, with a Fresnel rim mirroring the
// surroundings and a sharp highlight. It carries its own lighting (no room light).
Look shapeDroplet(vec2 dp, vec2 vP, float spd, float sz, float blurLen, vec3 env, vec4 tex)
{
    vec2 e = spd > 0.0001 ? vP / spd : vec2(0.0, -1.0);
    vec2 q = travelCoords(dp, e, sz);
    q.x /= 1.0 + mStretch * spd * 8.0 + blurLen;
    float r = length(q);
    float m = 1.0 - smoothstep(0.85, 1.0, r);
    vec3 body = unpm(tex, vec3(0.6));
    vec3 nd = vec3(q * 0.9, sqrt(max(1.0 - dot(q, q) * 0.81, 0.0)));
    float fr = pow(1.0 - nd.z, 3.0);
    vec3 col = mix(body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr);
    col += pow(max(dot(reflect(-Lk, nd), vec3(0.0, 0.0, 1.0)), 0.0), 50.0) * 1.6;
    float a = 0.85 + 0.15 * fr;
    // The lit colour is straight; every layer below is premultiplied.
    return look(vec4(col * a, a), m, 0.0, 0.0);
}

// SHAPE_GAS: gas cloud, three soft lobes rolling around each other, partly glowing.
Look shapeGas(vec2 l, float age, float ph, vec4 tex)
{
    float rot = age * (0.6 + 0.4 * fract(ph));
    vec2 o1 = vec2(cos(ph + rot), sin(ph + rot)) * 0.45;
    vec2 o2 = vec2(cos(1.7 * ph - rot), sin(1.7 * ph - rot)) * 0.4;
    float r = length(l);
    float m = (exp(-2.2 * r * r) + 0.7 * exp(-3.0 * dot(l - o1, l - o1)) + 0.6 * exp(-3.5 * dot(l - o2, l - o2)))
              * 0.32;
    return look(vec4(unpm(tex, vec3(0.5)), 1.0), m, 0.0, mAdditive);
}

// SHAPE_LIGHT: light, a glowing point with a cross flare, twinkling.
Look shapeLight(vec2 l, float ph, vec4 tex)
{
    float r = length(l);
    float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + 5.0 * ph);
    float flare = exp(-22.0 * abs(l.x)) * exp(-1.5 * l.y * l.y) + exp(-22.0 * abs(l.y)) * exp(-1.5 * l.x * l.x);
    float m = (exp(-14.0 * r * r) + flare * 0.5) * mix(1.0, tw, mTwinkle);
    return look(vec4(mix(unpm(tex, vec3(1.0)), vec3(1.0), 0.35) * 1.6, 1.0), m, 0.0, 1.0);
}

// SHAPE_SPARK: spark, a streak behind its head that cools from white through orange to red.
Look shapeSpark(vec2 dp, vec2 vP, float spd, float sz, float blurLen, float age, float ph, vec4 tex)
{
    vec2 e = spd > 0.0001 ? vP / spd : vec2(0.0, 1.0);
    vec2 q = travelCoords(dp, e, sz);
    float len = 1.0 + mStretch * spd * 14.0 + blurLen;
    float along = clamp(q.x / len, -1.0, 0.3);
    float m = exp(-6.0 * q.y * q.y) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len));
    m *= mix(1.0, 0.7 + 0.3 * sin(ptime * 30.0 + 7.0 * ph), mTwinkle);
    float cool = smoothstep(0.0, 1.0, age / max(mLife, 0.001));
    vec3 hot = mix(unpm(tex, vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4) * 1.8;
    return look(vec4(mix(hot, vec3(1.0, 0.35, 0.08), cool * 0.6), 1.0), m, 0.0, 1.0);
}

// SHAPE_GRAIN: grain, a plain round dot of one colour with a little brightness variation.
Look shapeGrain(vec2 l, float i, vec4 tex)
{
    float m = 1.0 - smoothstep(0.7, 1.0, length(l));
    return look(vec4(unpm(tex, vec3(0.7)) * (0.8 + 0.4 * h21(vec2(i, 3.0))), 1.0), m, 0.0, 0.0);
}

// SHAPE_PIXEL: pixel, an unrotated square with a shaded rim.
Look shapePixel(vec2 lq, vec4 tex)
{
    float d = max(abs(lq.x), abs(lq.y));
    return look(tex, d <= 0.7 ? 1.0 : 0.0, d >= 0.55 ? 0.4 : 0.0, 0.0);
}

// What every piece of a pixel shares: the pixel itself, the light around it and the layers the
// pieces are composited into.
vec2 P;
vec2 C;
vec3 env;
vec3 floorCol;
bool shiny;
vec4 front;
vec4 back;
vec3 glowF;
vec3 glowB;
float floorShadow;

)";

const char* const kDrawBody = R"(

// Piece i at this pixel: its contact shadow, then (if its reach takes in the pixel) its
// shape, lit and composited into its layer. Pieces must come in increasing order; i < 0 is none.
void drawPiece(int i)
{
    if (i < 0) return;  // an empty list
    ivec2 ti = ivec2(i, 0);
    vec4 S0 = texelFetch(s0Tex, ti, 0);
    vec4 S2 = texelFetch(s2Tex, ti, 0);
    vec4 S3 = texelFetch(s3Tex, ti, 0);

    // Perspective about the frame centre: nearer pieces are bigger.
    float persp = DCAM / max(DCAM + S3.r, 0.35);
    vec2 cp = C + (vec2(S0.r * aspect, S0.g) - C) * persp;
    vec2 vP = vec2(S0.b * aspect, S0.a) * persp;
    float spd = length(vP);
    float sz0 = S2.r * persp;
    vec2 dp0 = P - cp;

    // Contact shadow on the floor strip, also where the piece itself does not reach.
    float hgt = S0.g - 0.03;
    if (hgt < 0.2 && uv.y < 0.08) {
        vec2 sp = vec2(P.x - cp.x, (P.y - 0.03) * 5.0);
        float live = texelFetch(s1Tex, ti, 0).r >= 0.001 ? 1.0 : 0.0;
        floorShadow = max(floorShadow, exp(-dot(sp, sp) / max(sz0 * sz0 * 2.0, 1e-6))
                                           * exp(-max(hgt, 0.0) * 12.0) * live * 0.5);
    }

    // Gas's reach follows its life, so its state is read before the test; the other models read
    // it only for the pieces they reach.
    vec4 S1 = DEBRIS_SHAPE == SHAPE_GAS ? texelFetch(s1Tex, ti, 0) : vec4(1.0);
    float ext =
        pieceReach(DEBRIS_SHAPE, sz0, persp, spd, S1.r, lastDt, mStretch, mExpand, mFlutA, mFlutW, mQuant);
    if (dot(dp0, dp0) > ext * ext) return;
    if (DEBRIS_SHAPE != SHAPE_GAS) S1 = texelFetch(s1Tex, ti, 0);
    float life = S1.r;
    if (life <= 0.0) return;

    float age = (1.0 - life) * mLife;
    float ph = S2.g;
    float endB = 1.0 - smoothstep(0.0, 0.5, life);
    float sz = sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB);

    // Flutter sway (none without an amplitude: the sine is skipped, the offset was 0 anyway).
    vec2 dp = dp0;
    if (mFlutA != 0.0) dp -= vec2(mFlutA / max(mFlutW, 0.001) * sin(mFlutW * age + ph), 0.0) * persp;

    // One frame of shutter: squeeze the coordinates along the travel so the piece looks longer.
    float blurLen = spd * lastDt * 0.5 / max(sz, 0.0001);
    if (spd > 0.0001 && DEBRIS_SHAPE != SHAPE_DROPLET && DEBRIS_SHAPE != SHAPE_SPARK) {
        vec2 e = vP / spd;
        dp = dp - e * dot(dp, e) * (1.0 - 1.0 / (1.0 + blurLen));
    }

    // Snap the centre to a grid of the piece's own size (flutter and blur are discarded).
    if (mQuant > 0.5) {
        float q = max(sz, 0.004);
        dp = P - (floor(cp / q) + 0.5) * q;
    }

    float ang = S1.b, tilt = S3.b;
    if (mFlutW > 0.0) {
        ang += 0.7 * sin(mFlutW * age + ph * 1.3);
        tilt += 0.9 * sin(mFlutW * 0.7 * age + ph);
    }
    float ct = cos(tilt);
    float fore = max(abs(ct), DEBRIS_SHAPE == SHAPE_LEAF ? 0.38 : 0.2);
    float ca = cos(ang), sa = sin(ang);
    vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
    vec2 lf = vec2(l.x / fore, l.y);

    // The piece's picture: one atlas tap, where its shape model reads it.
    vec2 tile = vec2(float(i % 12), float(i / 12));
    vec2 lq = dp / sz;
    vec2 tuv;
    if (DEBRIS_SHAPE == SHAPE_FRAGMENT || DEBRIS_SHAPE == SHAPE_SOLID || DEBRIS_SHAPE == SHAPE_LEAF)
        tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);
    else if (DEBRIS_SHAPE == SHAPE_GAS)
        tuv = clamp(l * 0.15 + 0.5, 0.02, 0.98);
    else if (DEBRIS_SHAPE == SHAPE_DROPLET || DEBRIS_SHAPE == SHAPE_LIGHT || DEBRIS_SHAPE == SHAPE_SPARK ||
             DEBRIS_SHAPE == SHAPE_GRAIN)
        tuv = vec2(0.5);  // one colour for the whole piece
    else
        tuv = clamp(lq * 0.5 + 0.5, 0.02, 0.98);
    vec4 tex = texture(atlasTex, (tile + tuv) / kGrid);

    Look k;
    if (DEBRIS_SHAPE == SHAPE_FRAGMENT)
        k = shapeFragment(lf, fore, ph, tex);
    else if (DEBRIS_SHAPE == SHAPE_SOLID)
        k = shapeSolid(lf, fore, ph, tex);
    else if (DEBRIS_SHAPE == SHAPE_LEAF)
        k = shapeLeaf(lf, tex);
    else if (DEBRIS_SHAPE == SHAPE_DROPLET)
        k = shapeDroplet(dp, vP, spd, sz, blurLen, env, tex);
    else if (DEBRIS_SHAPE == SHAPE_GAS)
        k = shapeGas(l, age, ph, tex);
    else if (DEBRIS_SHAPE == SHAPE_LIGHT)
        k = shapeLight(l, ph, tex);
    else if (DEBRIS_SHAPE == SHAPE_SPARK)
        k = shapeSpark(dp, vP, spd, sz, blurLen, age, ph, tex);
    else if (DEBRIS_SHAPE == SHAPE_GRAIN)
        k = shapeGrain(l, float(i), tex);
    else {
        if (h21(vec2(float(i), floor(ptime * 15.0))) < 0.18) return;  // pixels flicker
        k = shapePixel(lq, tex);
    }
    vec4 c = k.c;
    float m = k.m;

    // Room light: key light on the tilted face, the effect's light around it and from the
    // floor below; the side face is in shade. Droplets and glowing shapes light themselves.
    if (k.emissive < 0.5 && DEBRIS_SHAPE != SHAPE_DROPLET) {
        vec3 n = normalize(vec3(ca * sin(tilt), sa * sin(tilt), ct));
        float dif = abs(dot(n, Lk));
        float backside = ct < 0.0 ? 0.62 : 1.0;
        vec3 alb = unpm(c, vec3(0.5));
        float nearFloor = exp(-max(S0.g - 0.03, 0.0) * 10.0);
        vec3 floorBounce = floorCol * 0.25 * nearFloor;
        vec3 col = alb * (0.34 + 0.8 * dif) * backside + env * alb * 0.45 + floorBounce * alb;
        col = mix(col, col * 0.55, k.thick);
        if (shiny) col += pow(max(dot(reflect(-Lk, n), vec3(0.0, 0.0, 1.0)), 0.0), 40.0) * 0.8;
        c = vec4(min(col, 1.0) * c.a, c.a);
    }

    c.rgb *= 0.72 + 0.56 * fract(ph * 3.17);  // no two pieces quite alike

    if (DEBRIS_SHAPE == SHAPE_GAS) {  // gas keeps its mass while it expands
        float grow = 1.0 + mExpand * (1.0 - life);
        m /= grow * grow;
    }
    if (DEBRIS_SHAPE == SHAPE_LIGHT) m += 0.18 / (1.0 + 10.0 * dot(l, l));  // light halo

    // End of life: the edges soften into a blob while the piece fades.
    float rb = length(lf);
    float blob = exp(-1.6 * rb * rb) * 0.85;
    m = mix(m, min(m, blob) + blob * 0.35, endB) * (1.0 - 0.85 * endB);

    // Depth of field; pieces behind the body are hazier and dimmer.
    float dz = S3.r;
    float dof = clamp(abs(dz) * 0.35, 0.0, 0.6);
    m *= 1.0 - dof * 0.35;
    if (dz > 0.0) c.rgb *= 1.0 - clamp(dz * 0.18, 0.0, 0.45);

    m *= smoothstep(0.0, 0.3, life) / (1.0 + blurLen * 0.3);
    if (m <= 0.001) return;

    bool isFront = dz < -0.05;  // flying at the camera: in front of the body
    if (k.emissive > 0.0) {
        vec3 gcol = c.rgb * m * k.emissive;
        if (isFront)
            glowF += gcol;
        else
            glowB += gcol;
        c *= 1.0 - k.emissive;
    }
    c *= m;
    if (isFront)
        front = c + front * (1.0 - c.a);
    else
        back = c + back * (1.0 - c.a);
}

// Removes the lowest piece from a tile's list (24 pieces to a channel) and returns its index;
// -1 when the list is empty.
int takeLowest(inout uvec4 list)
{
    int w = list.x != 0u ? 0 : (list.y != 0u ? 1 : (list.z != 0u ? 2 : (list.w != 0u ? 3 : -1)));
    if (w < 0) return -1;
    uint bits = list[w];
    list[w] = bits & (bits - 1u);
    return w * 24 + findLSB(bits);
}

void main()
{
    uv = (gl_FragCoord.xy - vec2(viewOrigin)) / viewSize;
    vec4 f = texture(fxTex, uv);
    P = vec2(uv.x * aspect, uv.y);
    C = vec2(aspect * 0.5, 0.5);
    front = vec4(0.0);
    back = vec4(0.0);
    glowF = vec3(0.0);
    glowB = vec3(0.0);
    floorShadow = 0.0;
    shiny = DEBRIS_SHAPE == SHAPE_SOLID || DEBRIS_SHAPE == SHAPE_DROPLET || DEBRIS_SHAPE == SHAPE_PIXEL;

    // Light bounced from the effect around this pixel, and from the floor strip below it: the same
    // for every piece, so fetched once.
    vec4 envS = texture(fxTex, uv + vec2(0.05 / aspect, 0.0)) + texture(fxTex, uv - vec2(0.05 / aspect, 0.0))
              + texture(fxTex, uv + vec2(0.0, 0.05)) + texture(fxTex, uv - vec2(0.0, 0.05));
    env = unpm(envS * 0.25, vec3(0.0)) * min(envS.a * 0.25 + 0.15, 1.0);
    floorCol = unpm(texture(fxTex, vec2(uv.x, 0.04)), env);

    // Only the pieces listed for this pixel's tile, lowest index first. This renderer runs a
    // loop's body at least once even when no pixel enters it, so the loop tests at its end: a
    // list of n pieces costs n visits, an empty one a visit that draws nothing (in a block with a
    // listed tile; blocks without one are not drawn by this program).
    uvec4 list = uvec4(texelFetch(binTex, (ivec2(gl_FragCoord.xy) - viewOrigin) / tileSize, 0));
    int i = takeLowest(list);
    do {
        drawPiece(i);
        i = takeLowest(list);
    } while (i >= 0);

    vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
    vec4 gF = vec4(glowF, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));
    vec4 behind = back + gB * (1.0 - back.a);
    behind = behind + vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);
    vec4 res = f + behind * (1.0 - f.a);  // the effect output hides what is behind it
    vec4 infront = front + gF * (1.0 - front.a);
    vec4 o = infront + res * (1.0 - infront.a);
    o.a = clamp(o.a, 0.0, 1.0);
    o.rgb = clamp(o.rgb, vec3(0.0), vec3(o.a));
    fragColor = o;
}
)";

}  // namespace

const char* PieceReach() { return kPieceReach; }

const char* DrawingFS() {
    static const std::string text =
        "#version 410 core\n" + ShapeDefines() + kDrawHead + kPieceReach + kDrawBody;
    return text.c_str();
}

std::string DrawingVariant(const char* text, Shape shape) {
    const std::string define = "#define DEBRIS_SHAPE " + ShapeConstant(shape) + "\n";
    std::string s = text ? text : "";
    // After the #version line, which must stay first.
    const std::size_t eol = s.find('\n');
    return eol == std::string::npos ? s : s.insert(eol + 1, define);
}

}  // namespace debris::glsl

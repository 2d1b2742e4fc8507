#include "effects/RyndelSource.h"

#include "shaders/HelperBlock.h"

namespace effects {
namespace {

// The ramp: dark wine red through copper to pale peach (entry 13 deliberately cooler than 12).
// The halo sits inside a full disc out to Radius: the band's power of a non-positive base is 0
// under the NaN-safe pow, so band = 1 inside the radius and a Gaussian fade beyond it.
const char* const kRyndelBody = R"GLSL(const vec3 RYNR[16] = vec3[16](
    vec3(0.103, 0.034, 0.042), vec3(0.122, 0.046, 0.051), vec3(0.138, 0.062, 0.065), vec3(0.147, 0.074, 0.077),
    vec3(0.153, 0.083, 0.084), vec3(0.172, 0.088, 0.087), vec3(0.225, 0.087, 0.085), vec3(0.290, 0.098, 0.093),
    vec3(0.347, 0.122, 0.117), vec3(0.425, 0.141, 0.134), vec3(0.489, 0.170, 0.157), vec3(0.542, 0.218, 0.194),
    vec3(0.608, 0.295, 0.248), vec3(0.570, 0.436, 0.421), vec3(0.757, 0.498, 0.426), vec3(0.918, 0.660, 0.553));
vec3 RYNR_at(float x)
{
    float xs = clamp(x, 0.0, 1.0) * 15.0;
    float fi = min(floor(xs), 14.0);
    int i = int(fi);
    return mix(RYNR[i], RYNR[i + 1], xs - fi);
}
// The filaments at pattern coordinate pq: fractal noise warped by fractal noise.
float RYN_fil(vec2 pq, float t)
{
    float warp = fbm2(pq * 2.0 + t * 0.2);
    return fbm2(vec2(pq.x, 3.0 * pq.y) + vec2(0.0, 2.0 * warp));
}
void main()
{
    SETUP
    vec4 F = field(uv);
    vec2 c = vec2(Center_X * ASPECT(), Center_Y);
    vec2 d = P - c;
    float r = length(d);
    float an = atan(d.y, d.x);
    float t = time * Speed;
    float rr = r / Radius;
    float w = 0.15 + Thickness * 0.35;
    float band = exp(-pow((rr - 1.0) / w, 2.0));
    vec2 pq = vec2(an * 3.0 - t * Swirl + rr * 2.0, rr * 4.0 - t * 0.3);
    // an jumps from PI to -PI across the negative x axis and the noise is not periodic in pq.x,
    // so within 0.35 rad of that axis the filaments of the same direction reached from the other
    // side (a2) are mixed in, up to half at the axis itself, where both sides then agree. Only
    // there: elsewhere wgt is 0 and the picture is untouched.
    float wgt = 0.5 * smoothstep(PI - 0.35, PI, abs(an));
    float a2 = an >= 0.0 ? an - TAU : an + TAU;
    vec2 pq2 = vec2(a2 * 3.0 - t * Swirl + rr * 2.0, rr * 4.0 - t * 0.3);
    // The second lookup is a loop's second turn, not an `if`: a software rasteriser runs an if's
    // body for every pixel of a block, but leaves a loop as soon as no pixel of the block goes on,
    // so only blocks that touch the wedge pay for it.
    float fil = 0.0;
    int turn = 0;
    do {
        float f = RYN_fil(turn == 0 ? pq : pq2, t);
        fil = turn == 0 ? f : mix(fil, f, wgt);
        ++turn;
    } while (turn < (wgt > 0.0 ? 2 : 1));
    float strands = pow(1.0 - abs(fract(an / TAU * 18.0 + fil * 2.0 - t * 0.1) - 0.5) * 2.0, 3.0);
    float I = band * (0.45 * fil + 0.55 * strands * fil) * 3.4;
    I *= 0.7 + 0.3 * sin(an * 2.0 + t);
    vec4 res = outPM(RYNR_at(I), clamp(I * 1.4, 0.0, 1.0));
    // The dark body covers the halo as far as the person mask says "person": the input's alpha,
    // or with "Luma Key" the key (maskAt), so footage without an alpha key shows the halo on its
    // backdrop. "Full Frame" counts everything as the person; there the input's alpha stays.
    res = over(outPM(s * 0.12, Scope < 0.5 ? a : maskAt(uv)), res);
    float ol = (1.0 - abs(F.g - 0.5) * 2.0) * Outline;
    res = over(outPM(vec3(0.35, 0.85, 0.8), clamp(ol, 0.0, 1.0)), res);
    vec3 rc = res.a > 1e-4 ? res.rgb / res.a : vec3(0.0);
    fragColor = finish(rc, res.a, uv);
}
)GLSL";

}  // namespace

std::string RyndelFragmentSource() { return std::string(shaders::kHelperBlock) + kRyndelBody; }

}  // namespace effects

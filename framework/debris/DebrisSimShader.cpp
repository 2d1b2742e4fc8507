// The shared vertex stage of the debris programs and the simulation fragment text.
//
// The simulation advances all 96 pieces in one 96x1 draw: fragment i is piece i, its state the
// texel i of the four state textures, which it reads and writes whole (four outputs, one per state
// texture of the other member of each pair). Every random choice comes from the position-free hash
// h21 of the piece index and the frame's seed.
//
// Units: positions in uv of the output frame (y up), velocities in uv/s; where true proportions
// matter x is multiplied by `aspect` (aspect space, one unit = one frame height). `size` is a
// half-extent in frame heights; z is depth against the performer (negative: towards the camera).
//
// Inputs: fxTex (0) this frame's effect output, s0Tex..s2Tex (1..3) and s3Tex (7) the current
// state, physTex (4) body velocity in rg (uv/s), fieldTex (5) mask field (r mask, g soft, b wide),
// motionTex (6) motion history in r (the mask field again, with useMotion 0, when the effect has
// no motion group).
#include "framework/debris/DebrisShaders.h"
#include "framework/gpu/OffscreenPass.h"

namespace debris::glsl {

namespace {

const char* const kSimulationFS = R"(#version 410 core
in vec2 uv;
// The piece's new state, on the colour attachments of the state textures S0..S3.
layout(location = 0) out vec4 s0Out;  // pos.xy, vel.xy
layout(location = 1) out vec4 s1Out;  // life, gravity, angle, spin
layout(location = 2) out vec4 s2Out;  // size, seed, spawned, life factor
layout(location = 3) out vec4 s3Out;  // depth, depth velocity, tilt, tilt speed

uniform sampler2D fxTex;
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D physTex;
uniform sampler2D fieldTex;
uniform sampler2D motionTex;
uniform sampler2D s3Tex;

uniform float useMotion;
uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float aspect;

uniform float mG, mTau, mInherit, mPop, mSpin, mLife, mSizeMin, mSizeMax, mSpawn, mDrip, mTurb,
              mSizeBy, mRest, mFric, mCollide, mFloor;

float h21(vec2 p)
{
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

// Gradient of the wide mask channel by central differences (uv units).
vec2 wideGradient(vec2 p)
{
    const float e = 0.004;
    return vec2(texture(fieldTex, p + vec2(e, 0.0)).b - texture(fieldTex, p - vec2(e, 0.0)).b,
                texture(fieldTex, p + vec2(0.0, e)).b - texture(fieldTex, p - vec2(0.0, e)).b);
}

void main()
{
    int i = int(gl_FragCoord.x);
    float fi = float(i);
    ivec2 tx = ivec2(i, 0);
    vec4 S0 = texelFetch(s0Tex, tx, 0);
    vec4 S1 = texelFetch(s1Tex, tx, 0);
    vec4 S2 = texelFetch(s2Tex, tx, 0);
    vec4 S3 = texelFetch(s3Tex, tx, 0);

    vec2 pos = S0.xy;
    vec2 vel = S0.zw;
    float life = S1.r, grav = S1.g, ang = S1.b, spin = S1.a;
    float size = S2.r, sd = S2.g;
    float spawned = 0.0;
    float lifeS = S2.a > 0.1 ? S2.a : 1.0;
    float z = S3.r, vz = S3.g, tilt = S3.b, tspd = S3.a;
    float sMid = 0.5 * (mSizeMin + mSizeMax);

    if (life > 0.0) {
        // Drag towards the terminal velocity, solved exactly so frame rate does not matter;
        // bigger pieces brake later and fall faster.
        float tau = mTau * clamp(size / max(sMid, 0.0001), 0.35, 2.8);
        float k = exp(-dt / tau);
        vec2 gv = vec2(0.0, -grav * tau);
        vec2 vStart = vel;
        vel = gv + (vStart - gv) * k;
        vel += (vec2(h21(vec2(fi, seed)), h21(vec2(seed, fi + 5.0))) - 0.5) * mTurb *
               vec2(1.0 / aspect, 1.0) * sqrt(dt) * 4.0;
        pos += gv * dt + (vStart - gv) * tau * (1.0 - k);

        // The body: only pieces at its depth, and not in their first moments (they are born on
        // its edge and would bounce off at once).
        float age = (1.0 - life) * mLife;
        if (mCollide > 0.0 && age > 0.08 && abs(z) < 0.28) {
            vec4 Fc = texture(fieldTex, pos);
            if (Fc.r > 0.5) {
                vec2 gn = wideGradient(pos);
                vec2 gP = vec2(gn.x / aspect, gn.y);
                float gl = length(gP);
                if (gl > 1e-6) {
                    vec2 n = -gP / gl;
                    vec2 vP = vec2(vel.x * aspect, vel.y);
                    vec2 bP = texture(physTex, pos).rg * 1.6;
                    bP.x *= aspect;
                    vec2 vr = vP - bP;
                    float vn = dot(vr, n);
                    if (vn < 0.0) {
                        vec2 vt = vr - vn * n;
                        float r = mRest * mCollide;
                        float fr = mFric * mCollide;
                        vr = -r * vn * n + vt * (1.0 - fr);
                        spin += (vt.x * n.y - vt.y * n.x) * 40.0 * fr;
                        tspd += abs(vn) * 6.0 * fr;
                        vP = bP + vr;
                        vel = vec2(vP.x / aspect, vP.y);
                    }
                    float pen = max((Fc.g - 0.5) * 0.03, 0.0) + 0.004;
                    pos += vec2(n.x / aspect, n.y) * pen * mCollide;
                }
            }
        }

        // The floor; rising pieces never reach it.
        if (mFloor > 0.5 && mCollide > 0.0 && grav > 0.05) {
            float fy = 0.03 + size * 0.5;
            if (pos.y < fy) {
                pos.y = fy;
                if (vel.y < 0.0) {
                    vel.y = -vel.y * mRest;
                    if (vel.y < 0.06) vel.y = 0.0;
                    vel.x *= 1.0 - mFric * 0.7;
                    spin *= 0.4;
                    tspd *= 0.3;
                }
                vel.x *= exp(-dt * 6.0 * mFric);
                tilt = mix(tilt, floor(tilt / 3.14159 + 0.5) * 3.14159, 0.25);
            }
        }

        // Side walls; there is no ceiling.
        if (mCollide > 0.0) {
            if (pos.x < 0.0 && vel.x < 0.0) {
                pos.x = 0.0;
                vel.x = -vel.x * mRest;
            }
            if (pos.x > 1.0 && vel.x > 0.0) {
                pos.x = 1.0;
                vel.x = -vel.x * mRest;
            }
        }

        vz *= k;
        z = clamp(z + vz * dt, -1.1, 3.0);

        ang += spin * dt;
        spin *= exp(-dt / 1.5);
        tilt += tspd * dt;
        tspd *= exp(-dt / 2.0);

        life -= dt / (mLife * lifeS);
        if (pos.x < -0.2 || pos.x > 1.2 || pos.y < -0.2 || pos.y > 1.35) life = 0.0;
    } else if (h21(vec2(fi, seed)) < min(amount * 0.6 * mSpawn, 0.95)) {
        // A dead slot looks for a birth place: on the silhouette's edge, where the picture moves,
        // the effect is substantially opaque and the body is fast (or, for drips, on a still
        // body's underside).
        for (int kc = 0; kc < 24; ++kc) {
            float fk = float(kc);
            vec2 c = vec2(h21(vec2(fi * 1.37 + fk, seed * 1.1)), h21(vec2(fk * 2.11 + fi, seed * 1.7 + 3.0)));
            vec2 bv = texture(physTex, c).rg * 1.6;
            float spd = length(bv * vec2(aspect, 1.0));
            float edge = 1.0 - abs(texture(fieldTex, c).b - 0.5) * 2.0;
            float mot = useMotion > 0.5 ? texture(motionTex, c).r : 1.0;
            if (edge < 0.35 || mot < 0.3 || texture(fxTex, c).a < 0.6) continue;

            vec2 gn = wideGradient(c);
            float gl = length(gn);
            vec2 nout = gl > 1e-5 ? -gn / gl : vec2(0.0);
            bool drip = mDrip > 0.0 && nout.y < -0.55 && spd < 0.15;
            if (spd < 0.15 && !drip) continue;
            // The drip chance depends on the piece and frame only: all its candidates pass or
            // fail together.
            if (drip && h21(vec2(fi + 3.0, seed * 2.3)) > 0.25) continue;

            vec4 hh = vec4(h21(vec2(fi, seed + 7.0)), h21(vec2(fi + 9.0, seed)), h21(vec2(seed, fi * 3.0)),
                           h21(vec2(seed * 0.7, fi + 11.0)));
            float strong = smoothstep(0.15, 1.2, spd);

            pos = c;
            z = 0.0;
            life = 1.0;
            ang = 0.0;
            tilt = 0.0;
            vec2 carried = bv * mInherit * inertia;
            if (drip) {
                vel = vec2(0.0, -0.05);
                vz = 0.0;
            } else {
                vel = carried + nout * (mPop * (0.6 + 0.8 * hh.z) * (0.5 + strong)) * vec2(1.0 / aspect, 1.0) * inertia +
                      (hh.xy - 0.5) * vec2(0.14 / aspect, 0.14) * (0.5 + strong);
                vz = (hh.w - 0.5) * 2.0 * (mPop * 1.8 + 0.15) * (0.4 + strong) * inertia;
            }
            grav = (mG >= 0.0 && mG < 0.5) ? 0.02 + 0.12 * hh.x : mG * (0.8 + 0.4 * hh.x);
            spin = (hh.y - 0.5) * 2.0 * mSpin * (0.5 + strong);
            tspd = (hh.z - 0.5) * 2.0 * (mSpin * 1.2 + 0.4) * (0.4 + strong);

            // Violent moves give bigger chunks (or smaller drops), then a wide log-normal spread.
            float target = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
            size = mix(sMid, target, strong * abs(mSizeBy)) * (0.65 + 0.7 * hh.z);
            size *= exp((hh.w - 0.5) * 1.9);
            size = clamp(size, mSizeMin * 0.4, mSizeMax * 2.0);

            // Light pieces are flung harder, heavy ones lag behind the body.
            float massK = clamp(size / max(sMid, 0.0001), 0.4, 2.5);
            if (!drip) vel = (vel - carried) / sqrt(massK) + carried * (0.7 + 0.6 * fract(hh.y * 5.3));

            lifeS = 0.6 + 0.8 * fract(hh.x * 7.31 + hh.w);
            sd = hh.x * 97.0;
            spawned = 1.0;
            break;
        }
    }

    s0Out = vec4(pos, vel);
    s1Out = vec4(max(life, 0.0), grav, ang, spin);
    s2Out = vec4(size, sd, spawned, lifeS);
    s3Out = vec4(z, vz, tilt, tspd);
}
)";

}  // namespace

// The debris programs draw the same screen quad as every framework pass: one vertex stage for all.
const char* PassVS() { return framework::PassVertexText(); }

const char* SimulationFS() { return kSimulationFS; }

}  // namespace debris::glsl

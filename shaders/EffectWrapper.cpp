#include "shaders/EffectWrapper.h"

namespace shaders {

const char* const kMainPreamble = R"GLSL(vec2 fxUV;
vec2 fxUV0;
uniform sampler2D revealField;
uniform sampler2D inertiaField;
uniform float fxInertiaPre;
)GLSL";

// FX_INERTIA_PATH picks how the wrapper finds the body spring's displacement when generic inertia
// is compiled in: 1 the nine taps per pixel, 2 the field-size pre-pass, 3 (the default, for a
// program that serves every frame) both, chosen per pixel by fxInertiaPre. A program built for one
// frame's parameters names its path, because this renderer runs both branches of an `if` anyway.
//
// The aspect factor of the low-pass offsets divides by max(resolution.x, 1): a program run before
// resolution is uploaded must not produce 0 * inf = NaN in the k = 0 tap.
const char* const kWrapperMain = R"GLSL(#ifndef FX_INERTIA_PATH
#define FX_INERTIA_PATH 3
#endif
#if FX_GENERIC_INERTIA
vec2 fxInertiaTaps(vec2 uv0)
{
    vec2 acc = vec2(0.0);
    float wsum = 0.0;
    for (int k = 0; k < 9; k++)
    {
        float an = 2.39996 * float(k);
        float rr = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
        vec2 o = vec2(cos(an) * rr * resolution.y / max(resolution.x, 1.0), sin(an) * rr);
        float wt = k == 0 ? 2.0 : 1.0;
        acc += wt * inertiaD(uv0 + o);
        wsum += wt;
    }
    return acc / wsum;
}
#endif
void main()
{
    vec2 uv0 = i_uv / maxUV;
    fxUV = i_uv;
    fxUV0 = i_uv;
#if FX_GENERIC_INERTIA
    if (Inertia > 0.0)
    {
#if FX_INERTIA_PATH == 1
        vec2 Dm = fxInertiaTaps(uv0);
#elif FX_INERTIA_PATH == 2
        vec2 Dm = texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg;
#else
        vec2 Dm;
        if (fxInertiaPre > 0.5)
        {
            Dm = texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg;
        }
        else
        {
            Dm = fxInertiaTaps(uv0);
        }
#endif
        float dl = length(Dm);
        if (dl > 0.02) Dm *= 0.02 / dl;
        Dm *= smoothstep(0.0015, 0.005, dl);
        fxUV = i_uv - Dm * Inertia * maxUV;
    }
#endif
    fxMainZel();
#if FX_MAKE_3D
    if (Studio_3D > 0.001)
    {
        // The relief's saturation boost and rim tint leave 0..1 after the effect's own finish made
        // the colour valid: guard it again, so a float host never receives colour above alpha.
        fragColor = safePM(make3DPM(fragColor, uv0, Studio_3D * 0.9, Studio_3D * 0.6, Studio_3D * 0.7));
    }
#endif
#if FX_MOTION_REVEAL
    if (Motion_Mode > 0.5 && Motion > 0.001)
    {
        float mv = smoothstep(0.02, 0.5, texture(revealField, i_uv).r);
        // The untouched input is the host's picture as it came: a float host may send colour above
        // alpha, out of range or not a number, which must not reach the output unguarded.
        fragColor = safePM(mix(srcPM(uv0), fragColor, mix(1.0, mv, Motion)));
    }
#endif
}
)GLSL";

}  // namespace shaders

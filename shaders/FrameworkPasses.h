// Fragment texts of the framework's own passes (not NaN-safe rewritten: they are used as written)
// and the pass-through vertex stage they share. Each text is a complete GLSL 4.10 fragment stage
// whose input is `in vec2 uv;` from kPassVS.
#pragma once

namespace shaders {

extern const char* const kPassVS;  // pass-through vertex stage: vPosition@0, vUV@1 -> uv
extern const char* const kBlitFS;  // src -> texel at uv unchanged

// Input stabilisation and mask field.
extern const char* const kMaskDownsampleFS;  // inputTexture, maxUV, fieldTexel, maskMode, lumaKey
extern const char* const kFieldBlurFS;       // src, dir, passIndex
extern const char* const kStabilizeFS;       // inputTexture, prevTex, amin, warm
// kStabilizeFS with kRevealChangeFS's test of its result: result at location 0, change at 1 (+ thr).
extern const char* const kStabilizeRevealFS;
extern const char* const kFieldStabFS;       // curTex, prevTex, amin, warm

// Motion history and reveal.
extern const char* const kMotionFieldFS;   // inputTexture, prevTex, maxUV, fieldTexel, sens, decay, warm
// kMaskDownsampleFS and kMotionFieldFS as one program sharing the input taps: mask at location 0,
// motion field at 1 (the uniforms of both).
extern const char* const kMaskMotionFS;
extern const char* const kRevealChangeFS;  // curTex, prevTex, thr
extern const char* const kRevealChangePart;  // GLSL: vec4 revealChange(vec4 cur, vec4 prev, float thr)
extern const char* const kRevealCountFS;   // changeTex, histTex, texel, decay, warm

// Body physics and inertia. The signal target is the field plus kPhysicsSignalPad texels on every
// side (the window reaches 3 texels past the border); both passes get it as `signalPad`.
constexpr int kPhysicsSignalPad = 4;
extern const char* const kPhysicsSignalFS;  // fieldTex, physVTex, fieldTexel, signalPad
// fieldTex, physTex, physVTex, signalTex, fieldTexel, signalPad, dt, warm, inertia
extern const char* const kPhysicsFS;
extern const char* const kInertiaFS;  // physTex, aspYX

}  // namespace shaders

// Frame-rate-independent constants of the analysis passes, computed on the CPU by the frame
// driver and uploaded as uniforms. Kept free of GL so they are tested without a context.
//
// Rates are given per sixtieth of a second and raised to 60 x dtPrev, so a trail or a smoothing
// weight decays by the same amount per second at any frame rate. dtPrev is the previous frame's
// interval (the physics of this frame computes the new one).
#pragma once

namespace fxanalysis {

// Interval used before any host time arrives, and the clamp range of host-time differences.
constexpr float kDefaultInterval = 1.0f / 60.0f;
constexpr double kMinInterval = 1.0 / 240.0;
constexpr double kMaxInterval = 1.0 / 15.0;
constexpr int kFieldWidth = 480;
// Longest side of the mask field. A tall output would otherwise need a field of 480 x (480 x
// aspect): millions of texels, or more rows than any texture has (a 3x400 strip needs 64000).
constexpr int kMaxFieldSide = 2048;
constexpr double kInertiaPrePassPixels = 4000000.0;

// amin of the input stabiliser: 1 - (0.9 x es)^(60 x dtPrev), the base in single precision and
// the power in double. es is clamped to 0..1 (a negative base would give NaN).
float EdgeSmoothAmin(float edgeSmooth, float dtPrev);

// amin of the mask field stabiliser: EdgeSmoothAmin while "Edge_Smooth" is above 0.001,
// otherwise 1 (the field passes through).
float FieldStabAmin(float edgeSmooth, float dtPrev);

// Per-frame trail persistence: clamp(decay, 0, 0.999)^(60 x dtPrev).
float DecayForFrame(float motionDecay, float dtPrev);

// Change threshold of the reveal history: 0.14 at "Motion_Sens" 0 down to 0.03 at 1.
float RevealThreshold(float motionSens);

// The frame interval from host time: 1/60 when there is no valid previous time (last < 0, or
// time stood still or ran backwards), otherwise the difference clamped to 1/240..1/15.
// Stores now into lastHostTime.
float NextFrameInterval(double now, double& lastHostTime);

// Nearest integer, halves away from zero.
int RoundHalfAway(double x);

// Field size for a stored viewport (sides at least 1): 480 x max(16, N(480 x h / w)) while that
// height is at most kMaxFieldSide; a taller aspect gets max(16, N(2048 x w / h)) x 2048 instead,
// the aspect kept. Only outputs more than 2048/480 (about 4.27) times taller than wide take the
// second form. Everything that reads the field does so in uv, so the size is free to change.
void FieldSize(double storedWidth, double storedHeight, int& fieldWidth, int& fieldHeight);

// Whether the 9-tap inertia low-pass runs once per frame as its own pass instead of per pixel in
// the wrapper main: generic inertia on and strictly more than 4,000,000 render pixels.
bool InertiaPrePass(bool genericInertia, int renderWidth, int renderHeight);

}  // namespace fxanalysis

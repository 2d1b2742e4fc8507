// The small arithmetic of the frame driver, kept free of GL so it can be tested on its own:
// render and stab sizes, the frame-interval state and the beat clock. The analysis constants
// (field height, amin, decay, the interval rule, the pre-pass rule) live in AnalysisMath.h.
#pragma once

#include "framework/math/AnalysisMath.h"

namespace framework {

using fxanalysis::InertiaPrePass;
using fxanalysis::kFieldWidth;
using fxanalysis::kMaxFieldSide;
using fxanalysis::RoundHalfAway;
// Render scales at or above this count as full size.
constexpr float kFullScale = 0.999f;

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
    bool operator!=(const Size& o) const { return !(*this == o); }
};

// The mask field's size for a stored viewport (fxanalysis::FieldSize's rule).
Size FieldSize(double storedWidth, double storedHeight);

// Render size: each side max(16, N(side * s)), the product in single precision.
Size RenderSize(int hostWidth, int hostHeight, float scale);

// Stabilised-input size: the input's hardware size (at least 1), limited to the render size while
// the main pass renders scaled.
Size StabSize(int hardwareWidth, int hardwareHeight, float scale, Size renderSize);

// The frame interval carried from frame to frame (rule: fxanalysis::NextFrameInterval). Its value
// at the start of a frame is dtPrev for the passes that run before the physics.
class FrameInterval {
public:
    // Takes this frame's host time; returns and keeps the frame's interval.
    float Advance(double hostTime);
    void Invalidate() { lastHostTime_ = -1.0; }  // next interval is 1/60
    float Value() const { return interval_; }
    double LastHostTime() const { return lastHostTime_; }

private:
    double lastHostTime_ = -1.0;
    float interval_ = fxanalysis::kDefaultInterval;
};

// Bars counted from the host's bar phase: each wrap of the phase (a drop of more than half a bar)
// adds one bar; the clock is bars + phase.
class BeatClock {
public:
    float Advance(float barPhase);
    float Bars() const { return bars_; }

private:
    float bars_ = 0.0f;
    float lastPhase_ = 0.0f;
};

}  // namespace framework

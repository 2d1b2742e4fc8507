// The small arithmetic of the frame driver, kept free of GL so it can be tested on its own:
// the sizes, the inertia pre-pass rule, the frame interval and the beat clock.
#pragma once

namespace framework {

constexpr int kFieldWidth = 480;
constexpr double kInertiaPrePassPixels = 4000000.0;
// Render scales at or above this count as full size.
constexpr float kFullScale = 0.999f;

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
    bool operator!=(const Size& o) const { return !(*this == o); }
};

// Nearest integer, halves away from zero (0.5 -> 1, 2.5 -> 3, -0.5 -> -1).
int RoundHalfAway(double x);

// Field height for a stored viewport: max(16, N(480 * max(h, 1) / max(w, 1))), in double
// precision. The result is capped so that absurd aspect ratios cannot overflow the int.
int FieldHeight(long long storedWidth, long long storedHeight);

// Render size: each side max(16, N(side * s)), the product in single precision.
Size RenderSize(int hostWidth, int hostHeight, float scale);

// Stabilised-input size: the input's hardware size (at least 1), limited to the render size while
// the main pass renders scaled.
Size StabSize(int hardwareWidth, int hardwareHeight, float scale, Size renderSize);

// The 9-tap inertia low-pass runs as its own pass for outputs above 4,000,000 pixels.
bool InertiaPrePass(bool genericInertia, Size renderSize);

// Seconds between the host times of consecutive frames, clamped to 1/240..1/15; 1/60 when there
// is no valid previous time or time does not advance.
class FrameInterval {
public:
    // Takes this frame's host time; returns and keeps the frame's interval.
    float Advance(double hostTime);
    void Invalidate() { lastHostTime_ = -1.0; }  // next interval is 1/60
    float Value() const { return interval_; }
    double LastHostTime() const { return lastHostTime_; }

private:
    double lastHostTime_ = -1.0;
    float interval_ = 1.0f / 60.0f;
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

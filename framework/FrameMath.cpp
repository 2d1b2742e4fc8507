#include "framework/FrameMath.h"

#include <algorithm>
#include <cmath>

namespace framework {

int RoundHalfAway(double x) { return static_cast<int>(std::round(x)); }

int FieldHeight(long long storedWidth, long long storedHeight) {
    const double w = static_cast<double>(std::max(storedWidth, 1LL));
    const double h = static_cast<double>(std::max(storedHeight, 1LL));
    // A texture this tall cannot be created anyway; the cap only keeps the conversion defined.
    const double rows = std::min(std::round(480.0 * h / w), 1.0e9);
    return std::max(16, static_cast<int>(rows));
}

Size RenderSize(int hostWidth, int hostHeight, float scale) {
    const float w = static_cast<float>(hostWidth) * scale;
    const float h = static_cast<float>(hostHeight) * scale;
    return {std::max(16, static_cast<int>(std::round(w))), std::max(16, static_cast<int>(std::round(h)))};
}

Size StabSize(int hardwareWidth, int hardwareHeight, float scale, Size renderSize) {
    Size s{std::max(1, hardwareWidth), std::max(1, hardwareHeight)};
    if (scale < kFullScale) {
        s.width = std::min(s.width, renderSize.width);
        s.height = std::min(s.height, renderSize.height);
    }
    return s;
}

bool InertiaPrePass(bool genericInertia, Size renderSize) {
    return genericInertia &&
           static_cast<double>(renderSize.width) * static_cast<double>(renderSize.height) > kInertiaPrePassPixels;
}

float FrameInterval::Advance(double now) {
    double interval = 1.0 / 60.0;
    // "not below now" also catches a NaN host time; a NaN never becomes the stored time below
    // because comparisons with it fail and the next frame starts over at 1/60.
    if (lastHostTime_ >= 0.0 && lastHostTime_ < now) {
        interval = std::clamp(now - lastHostTime_, 1.0 / 240.0, 1.0 / 15.0);
    }
    lastHostTime_ = now;
    interval_ = static_cast<float>(interval);
    return interval_;
}

float BeatClock::Advance(float phase) {
    if (phase < lastPhase_ - 0.5f) bars_ += 1.0f;
    lastPhase_ = phase;
    return bars_ + phase;
}

}  // namespace framework

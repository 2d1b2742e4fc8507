#include "framework/math/FrameMath.h"

#include <algorithm>
#include <cmath>

namespace framework {

Size FieldSize(double storedWidth, double storedHeight) {
    Size s;
    fxanalysis::FieldSize(storedWidth, storedHeight, s.width, s.height);
    return s;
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

float FrameInterval::Advance(double now) {
    interval_ = fxanalysis::NextFrameInterval(now, lastHostTime_);
    return interval_;
}

float BeatClock::Advance(float phase) {
    if (phase < lastPhase_ - 0.5f) bars_ += 1.0f;
    lastPhase_ = phase;
    return bars_ + phase;
}

}  // namespace framework

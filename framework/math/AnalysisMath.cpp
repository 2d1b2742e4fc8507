#include "framework/math/AnalysisMath.h"

#include <algorithm>
#include <cmath>

namespace fxanalysis {

float EdgeSmoothAmin(float edgeSmooth, float dtPrev) {
    const float base = 0.9f * std::clamp(edgeSmooth, 0.0f, 1.0f);
    const float ce =
        static_cast<float>(std::pow(static_cast<double>(base), 60.0 * static_cast<double>(dtPrev)));
    return 1.0f - ce;
}

float FieldStabAmin(float edgeSmooth, float dtPrev) {
    return edgeSmooth > 0.001f ? EdgeSmoothAmin(edgeSmooth, dtPrev) : 1.0f;
}

float DecayForFrame(float motionDecay, float dtPrev) {
    const double base = std::clamp(static_cast<double>(motionDecay), 0.0, 0.999);
    return static_cast<float>(std::pow(base, 60.0 * static_cast<double>(dtPrev)));
}

float RevealThreshold(float motionSens) { return 0.14f - 0.11f * motionSens; }

float NextFrameInterval(double now, double& lastHostTime) {
    double dt = kDefaultInterval;
    if (lastHostTime >= 0.0 && now > lastHostTime) {
        dt = std::clamp(now - lastHostTime, kMinInterval, kMaxInterval);
    }
    lastHostTime = now;
    return static_cast<float>(dt);
}

int RoundHalfAway(double x) { return static_cast<int>(std::round(x)); }

int FieldHeight(int storedWidth, int storedHeight) {
    const double h = static_cast<double>(kFieldWidth) * std::max(storedHeight, 1) / std::max(storedWidth, 1);
    return std::max(16, RoundHalfAway(h));
}

bool InertiaPrePass(bool genericInertia, int renderWidth, int renderHeight) {
    return genericInertia &&
           static_cast<double>(renderWidth) * static_cast<double>(renderHeight) > kInertiaPrePassPixels;
}

}  // namespace fxanalysis

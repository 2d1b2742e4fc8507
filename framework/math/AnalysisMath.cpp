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

void FieldSize(double storedWidth, double storedHeight, int& fieldWidth, int& fieldHeight) {
    const double w = std::max(storedWidth, 1.0), h = std::max(storedHeight, 1.0);
    const double rows = static_cast<double>(kFieldWidth) * h / w;
    if (rows <= static_cast<double>(kMaxFieldSide)) {
        fieldWidth = kFieldWidth;
        fieldHeight = std::max(16, RoundHalfAway(rows));
        return;
    }
    // rows > 2048 means w / h < 480 / 2048, so the width stays below 480 and fits an int.
    fieldWidth = std::max(16, RoundHalfAway(static_cast<double>(kMaxFieldSide) * w / h));
    fieldHeight = kMaxFieldSide;
}

bool InertiaPrePass(bool genericInertia, int renderWidth, int renderHeight) {
    return genericInertia &&
           static_cast<double>(renderWidth) * static_cast<double>(renderHeight) > kInertiaPrePassPixels;
}

}  // namespace fxanalysis

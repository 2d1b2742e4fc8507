#include "bench/BenchSupport.h"

#include <algorithm>
#include <cmath>

namespace zelbench {

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void TimedRing::OnFieldsReady() {
    glFinish();
    fieldsReady = Clock::now();
}

void TimedRing::OnBeforeMainDraw() {
    glFinish();
    mainStart = Clock::now();
}

void TimedRing::OnAfterMainDraw() {
    glFinish();
    mainEnd = Clock::now();
}

std::vector<unsigned char> Performer(int w, int h, int frame) {
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
    const float cx = 0.5f + 0.1f * std::sin(frame * 0.3f), cy = 0.45f;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float dx = ((x + 0.5f) / w - cx) * w / h / 0.15f, dy = ((y + 0.5f) / h - cy) / 0.35f;
            const float a = std::clamp((1.0f - std::sqrt(dx * dx + dy * dy)) * 20.0f, 0.0f, 1.0f);
            unsigned char* o = &px[(static_cast<size_t>(y) * w + x) * 4];
            o[0] = static_cast<unsigned char>(std::lround(255 * a * 0.8f));
            o[1] = static_cast<unsigned char>(std::lround(255 * a * 0.6f));
            o[2] = static_cast<unsigned char>(std::lround(255 * a * 0.5f));
            o[3] = static_cast<unsigned char>(std::lround(255 * a));
        }
    }
    return px;
}

}  // namespace zelbench

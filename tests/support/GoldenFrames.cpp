#include "tests/support/GoldenFrames.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace zeltest {

bool GoldenFigures::Holds() const {
    return sameSize && nearShare >= GoldenPolicy::kNearShareMin && largest <= GoldenPolicy::kLargestSteps &&
           mean <= GoldenPolicy::kMeanStepsMax;
}

std::string GoldenFigures::Describe() const {
    if (!sameSize) return "sizes differ";
    char text[200];
    std::snprintf(text, sizeof text,
                  "within %d/255: %.3f %% (min %.1f %%), largest %d/255 (max %d), mean %.4f/255 (max %.2f)",
                  GoldenPolicy::kNearSteps, nearShare * 100.0, GoldenPolicy::kNearShareMin * 100.0, largest,
                  GoldenPolicy::kLargestSteps, mean, GoldenPolicy::kMeanStepsMax);
    return text;
}

GoldenFigures CompareToGolden(const zelhost::Image& actual, const zelhost::Image& golden) {
    GoldenFigures f;
    f.sameSize = actual.width == golden.width && actual.height == golden.height &&
                 actual.rgba.size() == golden.rgba.size() && !actual.rgba.empty();
    if (!f.sameSize) return f;
    std::size_t near = 0;
    double sum = 0.0;
    for (std::size_t i = 0; i < actual.rgba.size(); ++i) {
        const int d = std::abs(int(actual.rgba[i]) - int(golden.rgba[i]));
        near += d <= GoldenPolicy::kNearSteps ? 1 : 0;
        f.largest = std::max(f.largest, d);
        sum += d;
    }
    const double n = static_cast<double>(actual.rgba.size());
    f.nearShare = static_cast<double>(near) / n;
    f.mean = sum / n;
    return f;
}

zelhost::Image DifferenceImage(const zelhost::Image& actual, const zelhost::Image& golden) {
    const int w = std::min(actual.width, golden.width), h = std::min(actual.height, golden.height);
    zelhost::Image out(std::max(w, 0), std::max(h, 0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t *p = actual.At(x, y), *q = golden.At(x, y);
            // A difference in alpha shows in all three colours, on top of each colour's own.
            const int da = std::abs(int(p[3]) - int(q[3]));
            for (int c = 0; c < 3; ++c) {
                const int d = std::max(std::abs(int(p[c]) - int(q[c])), da);
                out.At(x, y)[c] = static_cast<std::uint8_t>(std::min(255, d * 8));
            }
            out.At(x, y)[3] = 255;
        }
    return out;
}

}  // namespace zeltest

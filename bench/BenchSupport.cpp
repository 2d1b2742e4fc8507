#include "bench/BenchSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace zelbench {

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double TimeDrawMedian(int runs, const std::function<void()>& draw) {
    std::vector<double> ms;
    draw();
    for (int i = 0; i < runs; ++i) {
        glFinish();
        const Clock::time_point t0 = Clock::now();
        draw();
        glFinish();
        ms.push_back(Ms(t0, Clock::now()));
    }
    return Median(ms);
}

Figures& Figures::Get() {
    static Figures figures;
    return figures;
}

Figures::Figures() : path_(ZEL_BENCH_FIGURES) {
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // The value is the last field; a key may hold spaces (the passes' names do).
        const std::size_t cut = line.find_last_of(' ');
        if (cut == std::string::npos || cut == 0) continue;
        std::istringstream value(line.substr(cut + 1));
        double v = 0.0;
        if (value >> v) stored_[line.substr(0, cut)] = v;
    }
}

double Figures::Stored(const std::string& key) const {
    const auto it = stored_.find(key);
    return it == stored_.end() ? -1.0 : it->second;
}

void Figures::Record(const std::string& key, double value) { recorded_[key] = value; }

bool Figures::Save() const {
    std::map<std::string, double> all = stored_;
    for (const auto& [key, value] : recorded_) all[key] = value;
    std::ofstream out(path_);
    out << "# Figures of the last recorded zel_bench run (ZEL_BENCH_SAVE=1 build/zel_bench ...), printed\n"
           "# as \"before\" by the next run. Times in ms on llvmpipe; compare the ratios, not the times.\n";
    for (const auto& [key, value] : all) out << key << ' ' << value << '\n';
    return static_cast<bool>(out);
}

std::string StoredText(const std::string& key, const char* format) {
    const double v = Figures::Get().Stored(key);
    if (v < 0.0) return "     -";
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

FFResult TimedRing::InitForSteadyFrames(const FFGLViewport* viewport) {
    ffglex::ParallelCompile::ForceOff(true);
    const FFResult result = InitGL(viewport);
    ffglex::ParallelCompile::ForceOff(false);
    return result;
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

std::vector<unsigned char> Performer(int w, int h, int frame, float size) {
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
    const float cx = 0.5f + 0.1f * std::sin(frame * 0.3f), cy = 0.45f;
    const float rx = 0.15f * size, ry = 0.35f * size;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float dx = ((x + 0.5f) / w - cx) * w / h / rx, dy = ((y + 0.5f) / h - cy) / ry;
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

// The physics stage with and without leaving out the empty field: a moving disc (the soft mask and
// luma of a figure) on a 480 x 270 field, a dancer-sized one and a close-up, each run alternately
// with skipping on and off in one process, so both meet the same machine. Prints the median ms of
// PhysicsStage::Run (the empty map, the signal, the fill and the physics pass, glFinish-bracketed)
// each way, their ratio, each over a floor (a one-tap copy of the field at its size) and the share
// of the field skipped; asserts nothing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/BenchRegistry.h"
#include "bench/BenchSupport.h"
#include "framework/stages/PhysicsStage.h"
#include "tests/support/PassHarness.h"

namespace {

constexpr int FW = 480, FH = 270;

// Field layout as the mask field stage writes it: g the soft mask, a the luma it tracks.
std::vector<float> Disc(float cx, float radius) {
    return zeltest::MakeImage(FW, FH, [&](int x, int y, float* o) {
        const float dx = (x + 0.5f) / FW - cx, dy = ((y + 0.5f) / FH - 0.45f) * FH / FW;
        const float m = std::clamp((radius - std::hypot(dx, dy)) * 60.0f, 0.0f, 1.0f);
        o[0] = o[2] = 0.0f;
        o[1] = m;
        o[3] = 0.6f * m;
    });
}

double SkippedShare(const framework::RenderTarget& map) {
    const std::vector<float> px = zeltest::ReadTarget(map);
    double marked = 0.0;
    for (std::size_t k = 0; k < px.size(); k += 4) marked += px[k] > 0.5f ? 1.0 : 0.0;
    return px.empty() ? 0.0 : marked / static_cast<double>(px.size() / 4);
}

int RunPhysicsSkip(int argc, char** argv) {
    const int frames = argc > 0 ? std::max(4, std::atoi(argv[0])) : 24;
    std::printf("   PhysicsStage::Run on a %dx%d field, median of %d frames each way\n", FW, FH, frames);
    std::printf("   %-12s %10s %10s %8s %10s %10s %8s\n", "figure", "all ms", "skip ms", "ratio", "all/copy",
                "skip/copy", "skipped");
    bool ok = true;
    for (const auto& [name, radius] : {std::pair{"dancer", 0.12f}, std::pair{"close-up", 0.36f}}) {
        fx::EffectOptions options;
        framework::PhysicsStage all(options), skip(options);
        zeltest::StageRig rig;
        zeltest::TestTarget field;
        ok = rig.Create({FW, FH}) && field.Create(FW, FH, GL_RGBA16F) && all.Init() && skip.Init() &&
             all.Allocate({FW, FH}) && skip.Allocate({FW, FH});
        all.SkipEmpty(false);
        zeltest::PassRunner copy;
        ok = ok && copy.Compile("#version 410 core\nin vec2 uv;\nout vec4 fragColor;\nuniform sampler2D src;\n"
                                "void main() { fragColor = texture(src, uv); }\n");
        zeltest::TestTarget copyOut;
        ok = ok && copyOut.Create(FW, FH, GL_RGBA16F);
        std::vector<double> allMs, skipMs;
        for (int f = 0; ok && f < frames + 4; ++f) {
            field.Upload(Disc(0.5f + 0.15f * std::sin(0.4f * f), radius).data());
            rig.Frame().maskField = field.texture;
            rig.Frame().params.Set(framework::Param::Inertia, 1.0f);
            for (framework::PhysicsStage* stage : {&all, &skip}) {
                rig.Frame().hostTime = static_cast<float>(f) / 30.0f;
                glFinish();
                const zelbench::Clock::time_point t0 = zelbench::Clock::now();
                rig.Run([&](framework::FrameContext& fc) { stage->Run(fc); });
                glFinish();
                if (f >= 4) (stage == &all ? allMs : skipMs).push_back(zelbench::Ms(t0, zelbench::Clock::now()));
            }
        }
        if (ok) {
            const double a = zelbench::Median(allMs), s = zelbench::Median(skipMs);
            const double floor = zelbench::TimeDrawMedian(frames, [&] { copy.Run(copyOut, {{"src", field.texture}}, {}); });
            std::printf("   %-12s %10.2f %10.2f %8.2f %10.2f %10.2f %8.2f\n", name, a, s, a > 0 ? s / a : 0.0,
                        floor > 0 ? a / floor : 0.0, floor > 0 ? s / floor : 0.0, SkippedShare(skip.EmptyMap()));
        }
        copy.Release();
        copyOut.Release();
        all.Release();
        skip.Release();
        field.Release();
        rig.Release();
    }
    return ok ? 0 : 1;
}

zelbench::Register reg("physics skipping", RunPhysicsSkip);

}  // namespace

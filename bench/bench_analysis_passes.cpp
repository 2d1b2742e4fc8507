// Each analysis pass on its own at the 480 x 270 field of a 16:9 picture (the stabiliser and the
// reveal history at the input size), as a share of the whole analysis chain. Timing: glFinish +
// steady clock around each run (see bench_analysis.cpp for why not GL_TIME_ELAPSED on llvmpipe);
// median of the measured runs. Prints shares, and each pass's time over the stored time of the
// previous recorded run (bench/last-figures.txt); asserts nothing.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchRegistry.h"
#include "bench/BenchSupport.h"
#include "framework/stages/FieldStage.h"
#include "framework/stages/InputStage.h"
#include "framework/stages/PhysicsStage.h"
#include "tests/support/PassHarness.h"

namespace {

using zeltest::MakeImage;
using zeltest::PassRunner;
constexpr int kPad = framework::PhysicsStage::kSignalPad;
using zeltest::TestTarget;

int RunPassBreakdown(int argc, char** argv) {
    const int runs = argc > 0 ? std::max(1, std::atoi(argv[0])) : 5;
    const int FW = 480, FH = 270, IW = 1920, IH = 1080;
    struct Prog {
        const char* name;
        const char* text;
        PassRunner runner;
    };
    Prog progs[] = {{"stabilise (input size)", framework::InputStage::StabiliseText().c_str(), {}},
                    {"reveal change + count", framework::InputStage::RevealChangeText().c_str(), {}},
                    {"mask downsample", framework::FieldStage::MaskDownsampleText().c_str(), {}},
                    {"field blur x2", framework::FieldStage::BlurText().c_str(), {}},
                    {"field stabiliser", framework::FieldStage::StabiliserText().c_str(), {}},
                    {"motion field", framework::FieldStage::MotionFieldText().c_str(), {}},
                    {"physics signal + window", framework::PhysicsStage::SignalText().c_str(), {}},
                    {"inertia low-pass", framework::PhysicsStage::InertiaText().c_str(), {}}};
    PassRunner revealCount, physics;  // the second pass of the two-pass stages
    TestTarget input, stabA, stabB, field, fieldB, phys, physV, physB, physVB, signal, change;
    framework::DualTarget physBoth;
    bool ok = true;
    for (Prog& p : progs) ok = p.runner.Compile(p.text) && ok;
    ok = revealCount.Compile(framework::InputStage::RevealCountText().c_str()) && physics.Compile(framework::PhysicsStage::PhysicsText().c_str()) && ok;
    const auto in = MakeImage(IW, IH, [&](int x, int y, float* o) {
        const float dx = (x - IW * 0.5f) / (IH * 0.15f), dy = (y - IH * 0.45f) / (IH * 0.35f);
        const float a = std::clamp((1.0f - std::sqrt(dx * dx + dy * dy)) * 20.0f, 0.0f, 1.0f);
        o[0] = 0.8f * a;
        o[1] = 0.6f * a;
        o[2] = 0.5f * a;
        o[3] = a;
    });
    ok = ok && input.Create(IW, IH, GL_RGBA8, in.data()) && stabA.Create(IW, IH, GL_RGBA8) &&
         stabB.Create(IW, IH, GL_RGBA8) && field.Create(FW, FH, GL_RGBA16F) &&
         fieldB.Create(FW, FH, GL_RGBA16F) && phys.Create(FW, FH, GL_RGBA16F) &&
         physV.Create(FW, FH, GL_RGBA16F) && physB.Create(FW, FH, GL_RGBA16F) &&
         physVB.Create(FW, FH, GL_RGBA16F) &&
         signal.Create(FW + 2 * kPad, FH + 2 * kPad, GL_RGBA32F) &&
         change.Create(IW, IH, GL_RGBA8) && physBoth.Create(physB, physVB);
    // The frame driver reads taps that land on texel centres through its centred sampler.
    framework::CentredSampler centred;
    centred.Create();
    const GLuint c = centred.Name();
    if (ok) {
        const auto ft = PassRunner::V2("fieldTexel", 1.0f / FW, 1.0f / FH);
        const auto one = PassRunner::V2("maxUV", 1.0f, 1.0f);
        std::vector<std::pair<const char*, double>> times;
        times.push_back({progs[0].name, zelbench::TimeDrawMedian(runs, [&] {
                             progs[0].runner.Run(
                                 stabA, {{"inputTexture", input.texture, c}, {"prevTex", stabB.texture, c}},
                                 {PassRunner::F("amin", 0.28f), PassRunner::F("warm", 1.0f)});
                         })});
        times.push_back(
            {progs[1].name, zelbench::TimeDrawMedian(runs, [&] {
                 progs[1].runner.Run(change, {{"curTex", input.texture}, {"prevTex", stabA.texture}},
                                     {PassRunner::F("thr", 0.08f)});
                 revealCount.Run(stabB, {{"changeTex", change.texture}, {"histTex", input.texture, c}},
                                 {PassRunner::V2("texel", 1.0f / IW, 1.0f / IH),
                                  PassRunner::F("decay", 0.92f), PassRunner::F("warm", 1.0f)});
             })});
        times.push_back({progs[2].name, zelbench::TimeDrawMedian(runs, [&] {
                             progs[2].runner.Run(
                                 field, {{"inputTexture", input.texture}},
                                 {one, ft, PassRunner::F("maskMode", 0.0f), PassRunner::F("lumaKey", 0.12f)});
                         })});
        times.push_back({progs[3].name, zelbench::TimeDrawMedian(runs, [&] {
                             progs[3].runner.Run(
                                 fieldB, {{"src", field.texture}, {"srcWide", field.texture, c}},
                                 {PassRunner::V2("dir", 1.0f / FW, 0.0f), PassRunner::F("passIndex", 0.0f)});
                             progs[3].runner.Run(
                                 field, {{"src", fieldB.texture}, {"srcWide", fieldB.texture, c}},
                                 {PassRunner::V2("dir", 0.0f, 1.0f / FH), PassRunner::F("passIndex", 1.0f)});
                         })});
        times.push_back({progs[4].name, zelbench::TimeDrawMedian(runs, [&] {
                             progs[4].runner.Run(fieldB,
                                                 {{"curTex", field.texture}, {"prevTex", phys.texture, c}},
                                                 {PassRunner::F("amin", 0.28f), PassRunner::F("warm", 1.0f)});
                         })});
        times.push_back({progs[5].name, zelbench::TimeDrawMedian(runs, [&] {
                             progs[5].runner.Run(
                                 fieldB, {{"inputTexture", input.texture}, {"prevTex", phys.texture, c}},
                                 {one, ft, PassRunner::F("sens", 0.6f), PassRunner::F("decay", 0.92f),
                                  PassRunner::F("warm", 1.0f)});
                         })});
        times.push_back({progs[6].name, zelbench::TimeDrawMedian(runs, [&] {
                             const auto pad = PassRunner::F("signalPad", kPad);
                             progs[6].runner.Run(
                                 signal, {{"fieldTex", field.texture, c}, {"physVTex", physV.texture, c}},
                                 {ft, pad});
                             physics.Run(physBoth.View(),
                                         {{"fieldTex", field.texture},
                                          {"physTex", phys.texture},
                                          {"physVTex", physV.texture, c},
                                          {"signalTex", signal.texture}},
                                         {ft, pad, PassRunner::F("dt", 1.0f / 60.0f), PassRunner::F("warm", 1.0f),
                                          PassRunner::F("inertia", 1.0f)});
                         })});
        times.push_back(
            {progs[7].name, zelbench::TimeDrawMedian(runs, [&] {
                 progs[7].runner.Run(fieldB, {{"physTex", phys.texture}}, {PassRunner::F("aspYX", 0.5625f)});
             })});
        double total = 0.0;
        for (auto& t : times) total += t.second;
        std::printf(
            "   timing: glFinish + steady clock per pass, median of %d runs; field %dx%d, input %dx%d\n",
            runs, FW, FH, IW, IH);
        std::printf("   %-28s %8s %11s %8s\n", "", "after ms", "share", "before ms");
        for (auto& t : times) {
            const std::string key = std::string("passes.") + t.first;
            std::printf("   %-28s %8.2f   %5.1f %%   %8s\n", t.first, t.second, 100.0 * t.second / total,
                        zelbench::StoredText(key).c_str());
            zelbench::Figures::Get().Record(key, t.second);
        }
    }
    for (Prog& p : progs) p.runner.Release();
    revealCount.Release();
    physics.Release();
    physBoth.Release();
    centred.Release();
    for (TestTarget* t :
         {&input, &stabA, &stabB, &field, &fieldB, &phys, &physV, &physB, &physVB, &signal, &change})
        t->Release();
    return ok ? 0 : 1;
}

const zelbench::Register kRegister("analysis pass breakdown", RunPassBreakdown);

}  // namespace

// Stored golden frames: a dozen scenes rendered through plugMain by the host library and compared
// with the PNGs in tests/golden/ under the rule of GoldenFrames.h (a change of rounding order
// passes, a change of formula fails). With FX_DEMO_CLOCK set the plug-in follows host time, so a
// frame is a pure function of the scene.
//
// A failing scene prints its three figures and writes the rendered frame and a difference image
// (x8) into golden-out/ in the build folder. scripts/retake-goldens renders the scenes into
// tests/golden/ instead (ZEL_RETAKE_GOLDENS=1): for a picture change made on purpose, committed
// with a message that says why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "host/driver/RenderSession.h"
#include "host/media/SyntheticPerformer.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/GoldenFrames.h"

namespace {

struct Setting {
    const char* name;
    const char* value;  // a label for option parameters, a number for sliders
};

struct Scene {
    const char* name;  // also the file name: tests/golden/<name>.png
    int width, height;
    int frames;  // the last one is compared; the ones before warm up physics, motion and debris
    std::vector<Setting> settings;
};

// The performer starts just before its second arm fling (2.65 s), so by the last frame the body
// has moved fast over the halo: the spring is deflected, motion trails and debris pieces exist.
constexpr double kPerformerStart = 2.4;

const std::vector<Scene>& Scenes() {
    static const std::vector<Scene> scenes = {
        {"defaults", 192, 108, 12, {}},
        {"relief", 192, 108, 12, {{"Studio_3D", "0.8"}}},
        {"volume", 192, 108, 12, {{"Volume_3D", "0.8"}}},
        {"reveal", 192, 108, 12, {{"Motion_Mode", "Motion"}, {"Motion_Decay", "0.95"}}},
        {"inertia-0", 192, 108, 12, {{"Inertia", "0"}}},
        {"inertia-2", 192, 108, 12, {{"Inertia", "2"}}},
        // 4.03 MP: above 4 MP the wrapper reads the once-per-frame inertia low-pass.
        {"prepass-2100x1920", 2100, 1920, 3, {{"Inertia", "2"}}},
        {"render-scale-50", 256, 144, 12, {{"Render_Scale", "50%"}}},
        {"debris-sparks", 160, 90, 14, {{"Material", "Sparks"}, {"Debris", "1"}}},
        {"debris-solid", 160, 90, 14, {{"Material", "Solid"}, {"Debris", "1"}}},
        {"debris-gas-fire", 160, 90, 14, {{"Material", "Gas Fire"}, {"Debris", "1"}}},
        {"luma-key-full-frame", 192, 108, 12, {{"Scope", "Full Frame"}, {"Mask_Source", "Luma Key"}}},
    };
    return scenes;
}

// gtest names a failing case by its parameter.
void PrintTo(const Scene& scene, std::ostream* os) { *os << scene.name; }

class GoldenFrames : public ::testing::TestWithParam<Scene> {
protected:
    void SetUp() override {
        setenv("FX_DEMO_CLOCK", "", 1);
        ZEL_REQUIRE_GL();
    }

    static void Set(zelhost::RenderSession& s, const Setting& setting) {
        const auto& params = s.Parameters();
        for (FFUInt32 i = 0; i < params.size(); ++i) {
            if (params[i].name != setting.name) continue;
            zelhost::ResolvedValue v;
            std::string error;
            ASSERT_TRUE(zelhost::ResolveParameterValue(params[i], setting.value, v, error)) << error;
            ASSERT_TRUE(s.SetValue(i, v)) << setting.name;
            return;
        }
        FAIL() << "no parameter " << setting.name;
    }

    // The scene's last frame, premultiplied RGBA, rows top-down.
    static void Render(const Scene& scene, zelhost::Image& last) {
        zelhost::RenderSession s;
        ASSERT_TRUE(s.Open(ZEL_PLUGIN_PATH)) << s.Error();
        for (const Setting& setting : scene.settings) {
            Set(s, setting);
            if (::testing::Test::HasFatalFailure()) return;
        }
        zelhost::SessionOptions o;
        o.width = scene.width;
        o.height = scene.height;
        o.fps = 30.0;
        o.useCurrentContext = true;
        ASSERT_TRUE(s.Start(o)) << s.Error();
        zelhost::Image input(scene.width, scene.height);
        for (int f = 0; f < scene.frames; ++f) {
            zelhost::RenderSyntheticPerformer(kPerformerStart + f / 30.0, input);
            ASSERT_TRUE(s.RenderFrame(f, &input, last)) << scene.name << " frame " << f << ": " << s.Error();
        }
        s.Close();
    }
};

TEST_P(GoldenFrames, MatchesTheStoredFrame) {
    const Scene& scene = GetParam();
    zelhost::Image actual;
    Render(scene, actual);
    if (HasFatalFailure()) return;
    ASSERT_EQ(actual.width, scene.width);
    ASSERT_EQ(actual.height, scene.height);

    const std::string golden = std::string(ZEL_GOLDEN_DIR) + "/" + scene.name + ".png";
    std::string error;
    if (std::getenv("ZEL_RETAKE_GOLDENS")) {
        ASSERT_TRUE(zelhost::WritePngAtomic(golden, actual, error)) << error;
        std::printf("[ retaken ] %s\n", golden.c_str());
        return;
    }
    zelhost::Image stored;
    ASSERT_TRUE(zelhost::LoadImageFileAsStored(golden, stored, error))
        << error << " (scripts/retake-goldens makes it)";

    const zeltest::GoldenFigures figures = zeltest::CompareToGolden(actual, stored);
    std::printf("[ golden  ] %-22s %s\n", scene.name, figures.Describe().c_str());
    if (!figures.Holds()) {
        const std::string out = ZEL_GOLDEN_OUT;
        ::mkdir(out.c_str(), 0755);
        const std::string base = out + "/" + scene.name;
        zelhost::WritePngAtomic(base + "-actual.png", actual, error);
        zelhost::WritePngAtomic(base + "-diff.png", zeltest::DifferenceImage(actual, stored), error);
        ADD_FAILURE() << "scene " << scene.name << " differs from " << golden << ": " << figures.Describe()
                      << "; frame and difference image in " << base << "-{actual,diff}.png";
    }
}

// The comparison means something only when the frames carry a picture: every scene's halo and
// performer cover a good part of the frame.
TEST_P(GoldenFrames, StoredFrameIsNotEmpty) {
    const Scene& scene = GetParam();
    zelhost::Image stored;
    std::string error;
    ASSERT_TRUE(zelhost::LoadImageFileAsStored(std::string(ZEL_GOLDEN_DIR) + "/" + scene.name + ".png",
                                               stored, error))
        << error;
    double alpha = 0.0;
    for (std::size_t i = 3; i < stored.rgba.size(); i += 4) alpha += stored.rgba[i] / 255.0;
    EXPECT_GT(alpha / (static_cast<double>(stored.width) * stored.height), 0.1) << scene.name;
}

INSTANTIATE_TEST_SUITE_P(Scenes, GoldenFrames, ::testing::ValuesIn(Scenes()),
                         [](const ::testing::TestParamInfo<Scene>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace

// The sped-up frame against the earlier one, both through plugMain: the product plug-in and the
// test build ZelRyndelReference (every instance on FXBase::FramePath::Reference: the all-in-one
// effect program, two-pass physics, the reveal count testing each neighbour itself) render the
// same input and parameters side by side in one GL context, frame for frame.
//
// Program variants, the reveal change store and the one-pass physics (both halves of the same
// arithmetic written at once) give the same bytes; any difference fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host/driver/RenderSession.h"
#include "host/media/SyntheticPerformer.h"
#include "tests/support/GLTestContext.h"

namespace {

struct Setting {
    const char* name;
    float value;
};

class FramePaths : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("FX_DEMO_CLOCK", "", 1);
        ZEL_REQUIRE_GL();
    }

    static bool Set(zelhost::RenderSession& s, const std::string& name, float value) {
        const auto& params = s.Parameters();
        for (FFUInt32 i = 0; i < params.size(); ++i) {
            if (params[i].name == name) {
                zelhost::ResolvedValue v;
                v.value = value;
                return s.SetValue(i, v);
            }
        }
        ADD_FAILURE() << "no parameter " << name;
        return false;
    }

    // Renders `frames` frames of the synthetic performer at w x h with both builds; returns the
    // largest channel difference (0..255) over all frames, or -1 when something failed.
    static int LargestDifference(const std::vector<Setting>& settings, int w, int h, int frames,
                                 double* coverage = nullptr) {
        zelhost::RenderSession product, reference;
        if (!product.Open(ZEL_PLUGIN_PATH)) {
            ADD_FAILURE() << product.Error();
            return -1;
        }
        if (!reference.Open(ZEL_REFERENCE_PLUGIN_PATH)) {
            ADD_FAILURE() << reference.Error();
            return -1;
        }
        for (const Setting& s : settings) {
            if (!Set(product, s.name, s.value) || !Set(reference, s.name, s.value)) return -1;
        }
        zelhost::SessionOptions o;
        o.width = w;
        o.height = h;
        o.fps = 30.0;
        o.useCurrentContext = true;
        if (!product.Start(o) || !reference.Start(o)) {
            ADD_FAILURE() << product.Error() << reference.Error();
            return -1;
        }
        int largest = 0;
        double covered = 0.0;
        zelhost::Image input(w, h), a, b;
        for (int f = 0; f < frames; ++f) {
            zelhost::RenderSyntheticPerformer(f / 30.0 * 4.0, input);  // brisk motion
            if (!product.RenderFrame(f, &input, a) || !reference.RenderFrame(f, &input, b) ||
                a.rgba.size() != b.rgba.size()) {
                ADD_FAILURE() << "frame " << f << ": " << product.Error() << reference.Error();
                return -1;
            }
            covered = 0.0;
            for (std::size_t i = 0; i < a.rgba.size(); ++i) {
                largest = std::max(largest, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
                if (i % 4 == 3) covered += a.rgba[i] / 255.0;
            }
        }
        if (coverage) *coverage = covered / (static_cast<double>(w) * h);
        product.Close();
        reference.Close();
        return largest;
    }
};

TEST_F(FramePaths, EarlierAndCurrentPathGiveTheSameBytes) {
    const struct {
        const char* what;
        std::vector<Setting> settings;
    } cases[] = {
        {"defaults", {}},
        {"relief on", {{"Studio_3D", 0.8f}}},
        {"volume on", {{"Volume_3D", 0.8f}}},
        {"reveal on", {{"Motion_Mode", 1.0f}, {"Motion_Decay", 0.95f}}},
        {"inertia 0", {{"Inertia", 0.0f}}},
        {"inertia 2", {{"Inertia", 2.0f}}},
        {"everything on",
         {{"Studio_3D", 1.0f}, {"Volume_3D", 1.0f}, {"Motion_Mode", 1.0f}, {"Inertia", 2.0f}}},
    };
    for (const auto& c : cases) {
        double coverage = 0.0;
        const int d = LargestDifference(c.settings, 160, 90, 8, &coverage);
        std::printf("[ largest ] %-14s %d / 255\n", c.what, d);
        EXPECT_EQ(d, 0) << c.what;
        // The halo covers much of the picture: the comparison is not between two empty frames.
        EXPECT_GT(coverage, 0.1) << c.what;
    }
}

// Above 4 megapixels the wrapper reads the inertia pre-pass instead of its nine taps per pixel.
TEST_F(FramePaths, BigOutputTakingTheInertiaPrePassGivesTheSameBytes) {
    const int d = LargestDifference({{"Inertia", 2.0f}}, 2100, 1920, 3);
    std::printf("[ largest ] pre-pass       %d / 255\n", d);
    EXPECT_EQ(d, 0);
}

}  // namespace

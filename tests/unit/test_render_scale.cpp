// The render-scale policy without GL: the three fixed options, Auto's cap at the pixel count of
// 3840x2160, and the render sizes that follow from it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/math/FrameMath.h"
#include "framework/math/RenderScale.h"

using namespace framework;

TEST(RenderScale, OptionsAndAuto) {
    struct Case {
        float option;
        int w, h;
        float scale;
    } const cases[] = {
        // Fixed options ignore the size.
        {1.0f, 7680, 4320, 1.0f},
        {2.0f, 1280, 720, 0.75f},
        {3.0f, 1280, 720, 0.5f},
        {3.0f, 7680, 4320, 0.5f},
        // The option value is rounded to the nearest option.
        {1.4f, 7680, 4320, 1.0f},
        {2.6f, 1280, 720, 0.5f},
        {0.4f, 1280, 720, 1.0f},
        // Auto: full size up to about 9.8 MP, above that down to the pixels of 3840x2160.
        {0.0f, 1920, 1080, 1.0f},
        {0.0f, 3840, 2160, 1.0f},
        {0.0f, 4000, 2400, 1.0f},  // 9.6 MP: s would be 0.93, not below 0.92
        {0.0f, 5120, 2880, 0.75f},
        {0.0f, 7680, 4320, 0.5f},
        {0.0f, 0, 0, 1.0f},
        {0.0f, 1, 1, 1.0f},
        // Out-of-range or meaningless values are Auto, never a factor above 1 or NaN.
        {-3.0f, 7680, 4320, 0.5f},
        {9.0f, 1280, 720, 1.0f},
        {std::numeric_limits<float>::quiet_NaN(), 7680, 4320, 0.5f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(RenderScaleFor(c.option, c.w, c.h), c.scale) << c.option << " " << c.w << "x" << c.h;
    }
}

TEST(RenderScale, AutoSwitchesOverJustAboveNinePointEightMegapixels) {
    // sqrt(3840*2160 / p) < 0.92  <=>  p > 8294400 / 0.8464 = 9799621.9..
    const int h = 1000;
    EXPECT_FLOAT_EQ(RenderScaleFor(0.0f, 9799, h), 1.0f);
    const float s = RenderScaleFor(0.0f, 9800, h);
    EXPECT_LT(s, 0.92f);
    EXPECT_NEAR(s, std::sqrt(8294400.0 / 9800000.0), 1e-6);
}

TEST(RenderScale, AutoRendersLargeOutputsAtTheFourKPixelCount) {
    struct Case {
        int w, h, rw, rh;
    } const cases[] = {
        {5120, 2880, 3840, 2160},
        {7680, 4320, 3840, 2160},
        {3840, 2160, 3840, 2160},
        {1280, 720, 1280, 720},
    };
    for (const Case& c : cases) {
        const Size r = RenderSize(c.w, c.h, RenderScaleFor(kScaleAuto, c.w, c.h));
        EXPECT_EQ(r, (Size{c.rw, c.rh})) << c.w << "x" << c.h << " gave " << r.width << "x" << r.height;
    }
    // A tiny viewport at 50% keeps the 16-pixel floor on each side.
    EXPECT_EQ(RenderSize(20, 40, RenderScaleFor(kScale50, 20, 40)), (Size{16, 20}));
    EXPECT_EQ(RenderSize(24, 8, RenderScaleFor(kScale75, 24, 8)), (Size{18, 16}));
}

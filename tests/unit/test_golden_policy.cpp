// The golden comparison's rule on made-up differences: what a change of rounding order looks
// like passes, what a change of formula looks like fails, each figure on its own.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

#include "tests/support/GoldenFrames.h"

namespace {

using zelhost::Image;

// A 100x100 frame (40,000 channels) of varied values.
Image Base() {
    Image im(100, 100);
    for (std::size_t i = 0; i < im.rgba.size(); ++i) im.rgba[i] = static_cast<std::uint8_t>(40 + (i * 37) % 170);
    return im;
}

// The base with channel i moved by offset(i) steps.
Image Moved(const std::function<int(std::size_t)>& offset) {
    Image im = Base();
    for (std::size_t i = 0; i < im.rgba.size(); ++i) im.rgba[i] = static_cast<std::uint8_t>(im.rgba[i] + offset(i));
    return im;
}

TEST(GoldenPolicy, RoundingOrderPassesFormulaFails) {
    const struct {
        const char* what;
        std::function<int(std::size_t)> offset;
        bool holds;
    } cases[] = {
        {"identical", [](std::size_t) { return 0; }, true},
        {"one step on a fifth of the channels", [](std::size_t i) { return i % 5 == 0 ? 1 : 0; }, true},
        {"two steps on a tenth", [](std::size_t i) { return i % 10 == 0 ? -2 : 0; }, true},
        // 0.4 % of channels 24 steps off: still within the share, the largest and the mean (0.096).
        {"24 steps on 0.4 %", [](std::size_t i) { return i % 250 == 0 ? 24 : 0; }, true},
        // Share: 1 % of channels 3 steps off (mean only 0.03).
        {"three steps on 1 %", [](std::size_t i) { return i % 100 == 0 ? 3 : 0; }, false},
        // Largest: a single channel 25 steps off.
        {"one channel 25 steps off", [](std::size_t i) { return i == 12345 ? 25 : 0; }, false},
        // Mean: every channel one step brighter (a changed constant), each within 2 steps.
        {"one step everywhere", [](std::size_t) { return 1; }, false},
    };
    const Image golden = Base();
    for (const auto& c : cases) {
        const zeltest::GoldenFigures f = zeltest::CompareToGolden(Moved(c.offset), golden);
        EXPECT_EQ(f.Holds(), c.holds) << c.what << ": " << f.Describe();
    }
}

TEST(GoldenPolicy, FiguresAreTheOnesThePolicyNames) {
    const zeltest::GoldenFigures f =
        zeltest::CompareToGolden(Moved([](std::size_t i) { return i % 4 == 0 ? 10 : 0; }), Base());
    EXPECT_DOUBLE_EQ(f.nearShare, 0.75);
    EXPECT_EQ(f.largest, 10);
    EXPECT_DOUBLE_EQ(f.mean, 2.5);
}

TEST(GoldenPolicy, DifferentSizesNeverMatch) {
    const Image small(10, 10);
    const zeltest::GoldenFigures f = zeltest::CompareToGolden(small, Base());
    EXPECT_FALSE(f.sameSize);
    EXPECT_FALSE(f.Holds());
}

}  // namespace

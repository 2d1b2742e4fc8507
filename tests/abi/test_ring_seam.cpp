// The halo has no seam: across the negative x axis from the halo's centre, where the angle jumps
// from pi to -pi, the picture changes from row to row no more than it does across the other three
// axes. Rendered through plugMain at the default settings over an empty input (no performer
// in front, no body motion), over several host times and three sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/driver/RenderSession.h"
#include "tests/support/GLTestContext.h"

namespace {

constexpr float kRadius = 0.33f;  // the "Radius" default, in picture heights
// Closer to the centre than this (in radii) one pixel spans a large angle and the halo is barely
// resolved; the measured stretch runs from here to the radius.
constexpr float kFrom = 0.3f;

// Mean change per colour channel (0..255) between neighbouring pixels across the line through the
// halo's centre along one of the four axes, over the pixels whose distance from the centre lies
// between kFrom and 1 radius. Across an axis a one-pixel step moves purely along the angle, so the
// four are alike unless the picture jumps at one of them. `dir`: 0 negative x (the seam), 1
// positive x, 2 and 3 the y axis above and below the centre (read across columns).
double AxisChange(const zelhost::Image& im, int dir) {
    const int cx = im.width / 2, cy = im.height / 2;  // the centre lies on these pixel borders
    const int from = static_cast<int>(std::lround(kFrom * kRadius * im.height));
    const int to = static_cast<int>(std::lround(kRadius * im.height));
    double sum = 0.0;
    int n = 0;
    for (int k = from; k < to; ++k) {
        const std::uint8_t *a = nullptr, *b = nullptr;
        if (dir < 2) {
            const int x = dir == 0 ? cx - 1 - k : cx + k;
            a = im.At(x, cy - 1);
            b = im.At(x, cy);
        } else {
            const int y = dir == 2 ? cy - 1 - k : cy + k;
            a = im.At(cx - 1, y);
            b = im.At(cx, y);
        }
        for (int c = 0; c < 3; ++c) sum += std::abs(int(a[c]) - int(b[c]));
        n += 3;
    }
    return n ? sum / n : 0.0;
}

struct SeamFigures {
    double seam = 0.0;       // across the negative x axis
    double elsewhere = 0.0;  // the mean over the other three axes
};

SeamFigures Measure(const zelhost::Image& im) {
    SeamFigures f;
    f.seam = AxisChange(im, 0);
    f.elsewhere = (AxisChange(im, 1) + AxisChange(im, 2) + AxisChange(im, 3)) / 3.0;
    return f;
}

TEST(RingSeam, RowChangeAcrossTheNegativeXAxisIsNoLargerThanElsewhere) {
    setenv("FX_DEMO_CLOCK", "", 1);
    ZEL_REQUIRE_GL();
    double seam = 0.0, elsewhere = 0.0, worst = 0.0;
    int samples = 0;
    for (auto [w, h] : {std::pair{192, 108}, std::pair{256, 144}, std::pair{320, 240}}) {
        zelhost::RenderSession s;
        ASSERT_TRUE(s.Open(ZEL_PLUGIN_PATH)) << s.Error();
        zelhost::SessionOptions o{w, h, 30.0};
        o.useCurrentContext = true;  // the fixture's context
        ASSERT_TRUE(s.Start(o)) << s.Error();
        const zelhost::Image empty(w, h);  // transparent: the halo alone
        zelhost::Image out;
        for (int f = 0; f < 8; ++f) {
            // Frames 11 s apart: the swirl has turned the pattern well past the last one.
            ASSERT_TRUE(s.RenderFrame(f * 330, &empty, out)) << s.Error();
            const SeamFigures m = Measure(out);
            ASSERT_GT(m.elsewhere, 1.0) << "the halo should have structure at " << w << "x" << h;
            seam += m.seam;
            elsewhere += m.elsewhere;
            worst = std::max(worst, m.seam / m.elsewhere);
            ++samples;
        }
        s.Close();
    }
    seam /= samples;
    elsewhere /= samples;
    std::printf(
        "[ seam    ] mean row change across the seam %.2f / 255, elsewhere %.2f / 255, ratio %.2f"
        " (largest single frame %.2f) over %d frames\n",
        seam, elsewhere, seam / elsewhere, worst, samples);
    // The two rows straddling the axis lie half a row off it, where the blend weight is just under
    // one half, so a trace of the old jump stays (most near the centre), and the blend folds the
    // pattern at the axis: mended, the ratio measures about 1.2 here; the hard line measured 2.6.
    EXPECT_LE(seam, 1.35 * elsewhere);
}

}  // namespace

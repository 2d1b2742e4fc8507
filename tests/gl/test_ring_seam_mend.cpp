// The seam mend of the ring's filaments changes nothing outside the wedge within 0.35 rad of the
// negative x axis: the ring drawn as shipped against the same source with the mend's weight forced
// to 0 (the filaments as they were before the mend), both on this driver, give identical bytes at
// every pixel whose angle from the centre is at most pi - 0.35, and differ inside the wedge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "effects/OMRA_Ryndel.h"
#include "effects/RyndelSource.h"
#include "ffgl/FFGLExtensions.h"
#include "framework/gpu/RenderTarget.h"
#include "tests/support/GLTestContext.h"

namespace {

constexpr int kW = 192, kH = 108;
constexpr double kPi = 3.14159265358979;
const std::string kMendWeight = "float wgt = 0.5 * smoothstep(PI - 0.35, PI, abs(an));";

class SourceRing : public OMRA_Ryndel {
public:
    explicit SourceRing(const std::string& source) : OMRA_Ryndel(source) {}

protected:
    float renderScaleFactor(int, int) override { return 1.0f; }
};

// Frames of the ring over a transparent input (no performer, no body motion), RGBA8, rows bottom-up.
std::vector<std::vector<unsigned char>> Frames(const std::string& source, const std::vector<double>& times) {
    std::vector<std::vector<unsigned char>> frames;
    SourceRing ring(source);
    framework::RenderTarget fb, input;
    const FFGLViewport vp{0, 0, kW, kH};
    EXPECT_TRUE(fb.Create(kW, kH, GL_RGBA8) && input.Create(kW, kH, GL_RGBA8));
    framework::ClearTarget(input);
    EXPECT_EQ(ring.InitGL(&vp), FF_SUCCESS);
    for (double t : times) {
        ffglex::ScopedFBOBinding bind(fb.framebuffer);
        ffglex::ScopedViewport view(0, 0, kW, kH);
        FFGLTexture tex{kW, kH, kW, kH, input.texture};
        FFGLTexture* inputs[1] = {&tex};
        FFGLProcessGL frame{1, inputs, fb.framebuffer};
        ring.SetTime(t);
        EXPECT_EQ(ring.ProcessOpenGL(&frame), FF_SUCCESS);
        frames.emplace_back(static_cast<std::size_t>(kW) * kH * 4);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, frames.back().data());
    }
    ring.DeInitGL();
    fb.Release();
    input.Release();
    return frames;
}

TEST(RingSeamMend, NothingMovesOutsideTheWedgeAroundTheNegativeXAxis) {
    ZEL_REQUIRE_GL();
    const std::string mended = effects::RyndelFragmentSource();
    std::string before = mended;
    const std::size_t at = before.find(kMendWeight);
    ASSERT_NE(at, std::string::npos) << "the mend's weight is not in the ring's source";
    ASSERT_EQ(before.find(kMendWeight, at + 1), std::string::npos);
    before.replace(at, kMendWeight.size(), "float wgt = 0.0;");

    const std::vector<double> times = {0.5, 3.25, 7.0};
    const auto a = Frames(mended, times), b = Frames(before, times);
    ASSERT_EQ(a.size(), times.size());
    ASSERT_EQ(b.size(), times.size());
    long outside = 0, outsideDiffering = 0, inside = 0, insideDiffering = 0;
    const double aspect = static_cast<double>(kW) / kH;
    for (std::size_t f = 0; f < times.size(); ++f) {
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                // The pixel centre's angle about the halo's centre, in the effect's aspect space.
                const double dx = ((x + 0.5) / kW - 0.5) * aspect, dy = (y + 0.5) / kH - 0.5;
                const double an = std::fabs(std::atan2(dy, dx));
                const std::size_t i = (static_cast<std::size_t>(y) * kW + x) * 4;
                const bool same = std::equal(&a[f][i], &a[f][i] + 4, &b[f][i]);
                // A hair of margin at the wedge's edge, where float and double angles may disagree.
                if (an <= kPi - 0.35 - 1e-3) {
                    ++outside;
                    outsideDiffering += same ? 0 : 1;
                } else if (an > kPi - 0.35 + 1e-3) {
                    ++inside;
                    insideDiffering += same ? 0 : 1;
                }
            }
        }
    }
    std::printf("[ mend    ] differing pixels: %ld of %ld outside the wedge, %ld of %ld inside\n",
                outsideDiffering, outside, insideDiffering, inside);
    EXPECT_EQ(outsideDiffering, 0);
    // The comparison is between two different programs: inside the wedge the mend shows.
    EXPECT_GT(insideDiffering, inside / 10);
}

}  // namespace

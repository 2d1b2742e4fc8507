// The CPU-side constants of the analysis passes: frame-rate independence of the smoothing and
// trail rates, the reveal threshold, the frame interval clamp, the field height and the
// inertia pre-pass threshold.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/math/AnalysisMath.h"

using namespace fxanalysis;

TEST(AnalysisMath, EdgeSmoothAminFollowsTheFrameInterval) {
    struct Case {
        float es, dtPrev, amin;
    };
    const Case cases[] = {
        {0.8f, 1.0f / 60.0f, 0.28f},    // previous frame keeps 0.72
        {0.8f, 1.0f / 30.0f, 0.4816f},  // 0.72^2 = 0.5184 kept
        {1.0f, 1.0f / 60.0f, 0.1f},
        {0.0f, 1.0f / 60.0f, 1.0f},  // 0 to a positive power: plain copy
        {0.5f, 1.0f / 120.0f, 1.0f - std::sqrt(0.45f)},
        {-0.3f, 1.0f / 60.0f, 1.0f},  // out-of-range input is clamped, never NaN
    };
    for (const Case& c : cases) {
        const float a = EdgeSmoothAmin(c.es, c.dtPrev);
        EXPECT_NEAR(a, c.amin, 2e-6f) << "es " << c.es << " dt " << c.dtPrev;
    }
    // Two frames at 120 fps hold the same as one at 60 fps.
    const float keep120 = 1.0f - EdgeSmoothAmin(0.8f, 1.0f / 120.0f);
    EXPECT_NEAR(keep120 * keep120, 1.0f - EdgeSmoothAmin(0.8f, 1.0f / 60.0f), 1e-6f);
}

TEST(AnalysisMath, FieldStabilizerPassesThroughWithoutEdgeSmoothing) {
    EXPECT_FLOAT_EQ(FieldStabAmin(0.0f, 1.0f / 60.0f), 1.0f);
    EXPECT_FLOAT_EQ(FieldStabAmin(0.001f, 1.0f / 60.0f), 1.0f);
    EXPECT_NEAR(FieldStabAmin(0.8f, 1.0f / 60.0f), 0.28f, 2e-6f);
}

TEST(AnalysisMath, DecayIsPersistencePerSixtiethOfASecond) {
    struct Case {
        float decay, dtPrev, perFrame;
    };
    const Case cases[] = {
        {0.92f, 1.0f / 60.0f, 0.92f},      {0.92f, 1.0f / 30.0f, 0.8464f}, {0.99f, 1.0f / 60.0f, 0.99f},
        {0.99f, 1.0f / 120.0f, 0.994987f}, {1.0f, 1.0f / 60.0f, 0.999f},  // never a trail that sticks for
                                                                          // ever
        {-1.0f, 1.0f / 60.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(DecayForFrame(c.decay, c.dtPrev), c.perFrame, 2e-6f) << c.decay << " @ " << c.dtPrev;
    }
}

TEST(AnalysisMath, RevealThresholdSpansSensitivity) {
    EXPECT_FLOAT_EQ(RevealThreshold(0.0f), 0.14f);
    EXPECT_NEAR(RevealThreshold(1.0f), 0.03f, 1e-7f);
    EXPECT_NEAR(RevealThreshold(0.5f), 0.085f, 1e-7f);
}

TEST(AnalysisMath, FrameIntervalFromHostTime) {
    struct Step {
        double now;
        float dt;
    };
    // A sequence fed to one clock: first time, normal, huge gap, tiny step, backwards, still.
    const Step steps[] = {
        {10.0, 1.0f / 60.0f},
        {10.02, 0.02f},
        {11.02, 1.0f / 15.0f},
        {11.021, 1.0f / 240.0f},
        {5.0, 1.0f / 60.0f},
        {5.0, 1.0f / 60.0f},
        {5.0 + 1.0 / 30.0, 1.0f / 30.0f},
    };
    double last = -1.0;
    for (const Step& s : steps) {
        EXPECT_NEAR(NextFrameInterval(s.now, last), s.dt, 1e-6f) << "at " << s.now;
        EXPECT_EQ(last, s.now);
    }
}

TEST(AnalysisMath, RoundHalfAwayRoundsHalvesAwayFromZero) {
    EXPECT_EQ(RoundHalfAway(0.5), 1);
    EXPECT_EQ(RoundHalfAway(2.5), 3);
    EXPECT_EQ(RoundHalfAway(-0.5), -1);
}

TEST(AnalysisMath, InertiaPrePassAboveFourMillionPixels) {
    EXPECT_FALSE(InertiaPrePass(true, 2000, 2000));
    EXPECT_TRUE(InertiaPrePass(true, 2001, 2000));
    EXPECT_TRUE(InertiaPrePass(true, 2560, 1600));
    EXPECT_TRUE(InertiaPrePass(true, 3840, 2160));
    EXPECT_FALSE(InertiaPrePass(true, 2560, 1440));
    EXPECT_FALSE(InertiaPrePass(true, 1920, 1080));
    EXPECT_FALSE(InertiaPrePass(false, 3840, 2160));
    EXPECT_TRUE(InertiaPrePass(true, 65536, 65536));  // no int overflow in the product
}

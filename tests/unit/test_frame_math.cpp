// Sizes, frame interval and beat clock of the frame driver, without GL.
#include <gtest/gtest.h>

#include <algorithm>

#include "framework/math/FrameMath.h"

using namespace framework;

TEST(FrameSizes, FieldSizeFollowsTheStoredAspectWithItsLongerSideBounded) {
    struct Case {
        double w, h;
        int fieldW, fieldH;
    } const cases[] = {
        {1920, 1080, 480, 270}, {1080, 1920, 480, 853}, {0, 0, 480, 480},  {4000, 100, 480, 16},
        {1000, 10, 480, 16},    {400, 3, 480, 16},      {48, 33, 480, 330}, {1024, 768, 480, 360},
        {1280, 720, 480, 270},  {3840, 2160, 480, 270}, {960, 1, 480, 16},  {640, 3, 480, 16},
        // Up to 2048/480 = 4.2667 times taller than wide the width stays 480 ...
        {480, 2048, 480, 2048}, {3, 12, 480, 1920},
        // ... beyond it the height is 2048 and the width follows the aspect (at least 16).
        {480, 2049, 480, 2048}, {100, 1000, 205, 2048}, {1, 5, 410, 2048},
        {3, 400, 16, 2048},     {1, 4000000000.0, 16, 2048}, {1, 100000, 16, 2048},
    };
    for (const Case& c : cases) {
        const Size s = FieldSize(c.w, c.h);
        EXPECT_EQ(s.width, c.fieldW) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.fieldH) << c.w << "x" << c.h;
        EXPECT_LE(std::max(s.width, s.height), kMaxFieldSide);
    }
    EXPECT_EQ(kFieldWidth, 480);
    EXPECT_EQ(kMaxFieldSide, 2048);
}

TEST(FrameSizes, RenderSizeRoundsHalvesAwayAndKeepsSixteen) {
    struct Case {
        int w, h;
        float s;
        int rw, rh;
    } const cases[] = {
        {1920, 1080, 0.5f, 960, 540},
        {1920, 1080, 0.75f, 1440, 810},
        {20, 20, 0.5f, 16, 16},
        {1920, 1080, 1.0f, 1920, 1080},
        {5, 3, 1.0f, 16, 16},
        {1001, 999, 0.5f, 501, 500},  // 500.5 -> 501, 499.5 -> 500: halves go away from zero
        {0, 0, 1.0f, 16, 16},
    };
    for (const Case& c : cases) {
        const Size r = RenderSize(c.w, c.h, c.s);
        EXPECT_EQ(r.width, c.rw) << c.w << "x" << c.h << " @" << c.s;
        EXPECT_EQ(r.height, c.rh) << c.w << "x" << c.h << " @" << c.s;
    }
    EXPECT_EQ(RoundHalfAway(0.5), 1);
    EXPECT_EQ(RoundHalfAway(2.5), 3);
    EXPECT_EQ(RoundHalfAway(2.4999), 2);
    EXPECT_EQ(RoundHalfAway(-0.5), -1);
}

TEST(FrameSizes, StabSizeIsTheHardwareSizeLimitedOnlyWhileScaled) {
    const Size render{960, 540};
    EXPECT_EQ(StabSize(2048, 2048, 1.0f, render), (Size{2048, 2048}));
    EXPECT_EQ(StabSize(2048, 2048, 0.999f, render), (Size{2048, 2048}));
    EXPECT_EQ(StabSize(2048, 2048, 0.998f, render), (Size{960, 540}));
    EXPECT_EQ(StabSize(512, 256, 0.5f, render), (Size{512, 256}));
    EXPECT_EQ(StabSize(0, 0, 1.0f, render), (Size{1, 1}));
}

TEST(FrameSizes, InertiaPrePassOnlyAboveFourMillionPixels) {
    EXPECT_FALSE(InertiaPrePass(true, 2000, 2000));
    EXPECT_TRUE(InertiaPrePass(true, 2001, 2000));
    EXPECT_FALSE(InertiaPrePass(false, 2001, 2000));
}

TEST(FrameIntervalState, FollowsHostTimeAndStartsOverWhenInvalidated) {
    {
        FrameInterval never;  // a host that never sends time: host time stays 0
        EXPECT_FLOAT_EQ(never.Value(), 1.0f / 60.0f);
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(never.Advance(0.0), 1.0f / 60.0f) << k;
    }
    struct Step {
        double now;
        float dt;
    } const steps[] = {
        {10.0, 1.0f / 60.0f},     // no previous time
        {11.0, 1.0f / 15.0f},     // +1 s, clamped
        {11.001, 1.0f / 240.0f},  // +1 ms, clamped
        {11.021, 0.02f},          // inside the range
        {5.0, 1.0f / 60.0f},      // backwards
        {5.0, 1.0f / 60.0f},      // standing still
        {5.05, 0.05f},
    };
    FrameInterval fi;
    for (const Step& s : steps) {
        EXPECT_NEAR(fi.Advance(s.now), s.dt, 1e-6f) << "at " << s.now;
        EXPECT_NEAR(fi.Value(), s.dt, 1e-6f);
    }
    fi.Invalidate();  // new field targets: the next interval is 1/60 again
    EXPECT_FLOAT_EQ(fi.Advance(6.0), 1.0f / 60.0f);
    EXPECT_NEAR(fi.Advance(6.01), 0.01f, 1e-6f);
}

TEST(BeatClockState, CountsBarsWhenThePhaseWraps) {
    BeatClock beat;
    struct Step {
        float phase;
        float clock;
    } const steps[] = {
        {0.0f, 0.0f},   {0.25f, 0.25f}, {0.9f, 0.9f}, {0.1f, 1.1f},  // wrapped: one bar
        {0.05f, 1.05f},                                              // a small step back is jitter, not a bar
        {0.8f, 1.8f},   {0.2f, 2.2f},                                // drop of 0.6: a bar
        {0.0f, 2.0f},                                                // drop of 0.2: no bar
    };
    for (const Step& s : steps) EXPECT_FLOAT_EQ(beat.Advance(s.phase), s.clock) << "phase " << s.phase;
    EXPECT_FLOAT_EQ(beat.Bars(), 2.0f);
}

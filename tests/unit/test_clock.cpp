// The instance clock behind `time`, `deltaTime` and `frame`, driven by injected time sources so
// nothing sleeps: host-time mode (FX_DEMO_CLOCK) and wall-clock mode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "ffgl/FFGLQuickStart.h"

namespace {

using ffglqs::InstanceClock;

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = ffglqs::GetClockSources();
        s.wallNanoseconds = [this] { return wallNs; };
        s.hostTimeMode = [this] { return hostMode; };
    }
    void TearDown() override { ffglqs::ResetClockSources(); }

    std::int64_t wallNs = 1'700'000'000'000'000'000LL;
    bool hostMode = true;
};

TEST_F(ClockTest, HostTimeFollowsTheHostModulo4096) {
    struct Step {
        double host;
        float time, delta;
    };
    // Each row is one frame of the same instance.
    const Step steps[] = {
        {4096.0 + 808.5, 808.5f, 0.25f},                         // wrapped; the jump from 0 is clamped
        {4096.0 + 808.6, 808.6f, 0.1f},  {100.0, 100.0f, 0.0f},  // backwards: no negative step
        {103.0, 103.0f, 0.25f},                                  // a 3 s jump is clamped to 0.25
        {103.0, 103.0f, 0.0f},                                   // a repeated time gives no step
        {8192.0 + 1.0, 1.0f, 0.0f},
    };
    InstanceClock clock;
    int frame = 0;
    for (const Step& s : steps) {
        clock.Advance(s.host);
        ++frame;
        EXPECT_NEAR(clock.Time(), s.time, 2e-4) << "host " << s.host;
        EXPECT_NEAR(clock.DeltaTime(), s.delta, 2e-4) << "host " << s.host;
        EXPECT_EQ(clock.Frame(), frame);
    }
}

TEST_F(ClockTest, HostThatNeverSendsTimeGivesZeroTimeAndStep) {
    InstanceClock clock;
    for (int i = 1; i <= 3; ++i) {
        clock.Advance(0.0);  // the stored host time of an instance never told the time
        EXPECT_EQ(clock.Time(), 0.0f);
        EXPECT_EQ(clock.DeltaTime(), 0.0f);
        EXPECT_EQ(clock.Frame(), i);
    }
}

TEST_F(ClockTest, HostTimeThatIsNotANumberHoldsTheClock) {
    InstanceClock clock;
    clock.Advance(10.0);
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        clock.Advance(bad);
        EXPECT_EQ(clock.Time(), 10.0f);
        EXPECT_EQ(clock.DeltaTime(), 0.0f);
    }
    clock.Advance(10.125);
    EXPECT_EQ(clock.Time(), 10.125f);
    EXPECT_EQ(clock.DeltaTime(), 0.125f);
}

TEST_F(ClockTest, WallClockCountsFromConstruction) {
    hostMode = false;
    InstanceClock clock;  // constructed at wallNs
    wallNs += 1'500'000'000LL;
    clock.Advance(123.0);  // host time is ignored in this mode
    EXPECT_FLOAT_EQ(clock.Time(), 1.5f);
    EXPECT_FLOAT_EQ(clock.DeltaTime(), clock.Time());  // the first step is the whole elapsed time
    EXPECT_EQ(clock.Frame(), 1);

    wallNs += 250'000'000LL;
    clock.Advance(0.0);
    EXPECT_FLOAT_EQ(clock.Time(), 1.75f);
    EXPECT_FLOAT_EQ(clock.DeltaTime(), 0.25f);

    // A change of the system time moves the clock with it, unclamped, both ways.
    wallNs += 3600LL * 1'000'000'000LL;
    clock.Advance(0.0);
    EXPECT_FLOAT_EQ(clock.Time(), 3601.75f);
    EXPECT_FLOAT_EQ(clock.DeltaTime(), 3600.0f);
    wallNs -= 3601LL * 1'000'000'000LL;
    clock.Advance(0.0);
    EXPECT_FLOAT_EQ(clock.Time(), 0.75f);
    EXPECT_FLOAT_EQ(clock.DeltaTime(), -3601.0f);
}

TEST(ClockSwitch, EnvironmentIsReadOncePerProcess) {
    ffglqs::ResetClockSources();
    const bool first = ffglqs::GetClockSources().hostTimeMode();
    if (first) {
        unsetenv("FX_DEMO_CLOCK");
    } else {
        setenv("FX_DEMO_CLOCK", "", 1);
    }
    ffglqs::ResetClockSources();
    EXPECT_EQ(ffglqs::GetClockSources().hostTimeMode(), first);
}

}  // namespace

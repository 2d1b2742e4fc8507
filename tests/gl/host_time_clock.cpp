// Every effect instance in this binary follows host time (FX_DEMO_CLOCK), set before the first
// test, so instances fed the same times draw the same frames (the live-switch, program-variant and
// seam tests compare such instances). The clock mode is read once per process, at the first frame of
// any instance: set inside a test, it would depend on whether an earlier test in the same process
// had already drawn a frame on the wall clock.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class HostTimeClock : public ::testing::Environment {
public:
    void SetUp() override { setenv("FX_DEMO_CLOCK", "", 1); }
};

::testing::Environment* const kHostTimeClock = ::testing::AddGlobalTestEnvironment(new HostTimeClock);

}  // namespace

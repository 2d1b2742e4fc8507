// Every effect instance in this binary follows host time (FX_DEMO_CLOCK), set before the first
// test. The clock mode is read once per process, at the first frame of any instance, so tests that
// need instances fed the same times to draw the same frames would otherwise depend on whether an
// earlier test in the same process had already drawn a frame on the wall clock.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class HostTimeClock : public ::testing::Environment {
public:
    void SetUp() override { setenv("FX_DEMO_CLOCK", "", 1); }
};

::testing::Environment* const kHostTimeClock = ::testing::AddGlobalTestEnvironment(new HostTimeClock);

}  // namespace

// What the host tools ask of a plug-in of our framework through the environment, from the one
// place that asks it: host time unless the wall clock is wanted, and then no inherited switch
// left behind; pass timings only when asked, an inherited switch left as it is.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/driver/PluginHints.h"

using zelhost::PluginHints;

namespace {

bool Has(const char* name) { return std::getenv(name) != nullptr; }

void Set(const char* name, bool on) {
    if (on)
        ::setenv(name, "1", 1);
    else
        ::unsetenv(name);
}

}  // namespace

TEST(PluginHints, TheEnvironmentAPluginLoadsWith) {
    struct Case {
        bool inheritedClock, inheritedPassTimes;
        PluginHints hints;
        bool clock, passTimes;  // the switches present afterwards
    };
    const Case cases[] = {
        {false, false, {true, false}, true, false},
        {true, false, {true, false}, true, false},
        {true, false, {false, false}, false, false},  // the wall clock clears what was inherited
        {false, false, {false, true}, false, true},
        {false, true, {true, false}, true, true},  // pass timings: an inherited switch stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "inherited " << c.inheritedClock << c.inheritedPassTimes
                                        << ", hints " << c.hints.hostTime << c.hints.passTimes);
        Set("FX_DEMO_CLOCK", c.inheritedClock);
        Set("FX_PASS_TIMES", c.inheritedPassTimes);
        zelhost::ApplyPluginHints(c.hints);
        EXPECT_EQ(Has("FX_DEMO_CLOCK"), c.clock);
        EXPECT_EQ(Has("FX_PASS_TIMES"), c.passTimes);
    }
    ::unsetenv("FX_DEMO_CLOCK");
    ::unsetenv("FX_PASS_TIMES");
}

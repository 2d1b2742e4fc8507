// The rules that turn what the checks' processes answered into the report, without running one:
// which crashes odd-records forgives, which hung calls end the run, and how gl-state tells every
// item the calls of every check left changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/check/Checks.h"

using namespace zelhost;
using Status = CheckResult::Status;

TEST(CheckVerdicts, OddRecordsForgivesOnlyACrashInARecordNoHostSends) {
    struct Case {
        const char* check;
        const char* lastCall;
        Status status;
    };
    const Case cases[] = {
        {"odd-records", "process (17) with a record no host sends: a null input record", Status::Warn},
        {"odd-records", "process (17) frame 0 at 0 s, 1 input", Status::Crash},
        {"odd-records", "deinstantiate (19)", Status::Crash},
        {"no-input", "process (17) with a record no host sends: a null input record", Status::Crash},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.check) + " / " + c.lastCall);
        const CheckResult r = Verdict(c.check, {c.check, Status::Crash, "killed by signal 11"}, c.lastCall);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.detail.find("killed by signal 11"), std::string::npos) << r.detail;
    }
}

TEST(CheckVerdicts, AHangInACallEveryCheckMakesStopsTheRun) {
    struct Case {
        const char* lastCall;
        const char* stops;
    };
    const Case cases[] = {
        {"instantiate (18)", "instantiate (18)"},
        {"instantiate (18) [first made, first gone: instance 2 of 3 made, with 1 alive]", "instantiate (18)"},
        {"load the file", "load the file"},
        {"initialise (34)", "initialise (34)"},
        {"parameter queries (4, 5, 6, 15, 41, …)", "parameter queries"},
        {"process (17) frame 4 at 0.133333 s, 1 input", ""},
        {"deinstantiate (19)", ""},
        {"set parameter (8) parameter 0 'Level' = -5", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(StopsEveryCheck(c.lastCall), c.stops) << c.lastCall;
}

TEST(CheckVerdicts, GlStateNamesEveryItemByCallWithWhereItWasSeen) {
    std::vector<CheckResult> checks = {{"gl-state", Status::Pass, "host state unchanged"}};
    const std::vector<StateLine> state = {
        {"gl-state", "after process (17): GL_BLEND", "after process (17): GL_BLEND: 0 -> 1"},
        {"gl-state", "after process (17): GL_BLEND_SRC_RGB",
         "after process (17): GL_BLEND_SRC_RGB: GL_ONE -> GL_SRC_ALPHA"},
        {"gl-leaks", "after process (17): GL_BLEND", "after process (17): GL_BLEND: 0 -> 1"},
        {"instances", "after deinstantiate (19): GL error GL_INVALID_VALUE left pending",
         "after deinstantiate (19): GL error GL_INVALID_VALUE left pending"},
    };
    FoldStateFindings(checks, state);
    EXPECT_EQ(checks[0].status, Status::Fail);
    EXPECT_EQ(
        checks[0].detail,
        "after process (17): GL_BLEND: 0 -> 1 (2 times), GL_BLEND_SRC_RGB: GL_ONE -> GL_SRC_ALPHA; after "
        "deinstantiate (19): GL error GL_INVALID_VALUE left pending (in instances)");

    // A long list is cut, and says how much is left out; a gl-state that crashed keeps its word.
    std::vector<StateLine> many;
    for (int u = 0; u < 20; ++u) {
        const std::string item =
            "after process (17): GL_TEXTURE_BINDING_2D (every unit) unit " + std::to_string(u);
        many.push_back({"gl-state", item, item + ": 0 -> 7"});
    }
    std::vector<CheckResult> cut = {{"gl-state", Status::Pass, ""}};
    FoldStateFindings(cut, many);
    EXPECT_NE(cut[0].detail.find("unit 15: 0 -> 7; (+4 more)"), std::string::npos) << cut[0].detail;
    EXPECT_EQ(cut[0].detail.find("unit 16"), std::string::npos) << cut[0].detail;
    std::vector<CheckResult> crashed = {{"gl-state", Status::Crash, "killed by signal 11"}};
    FoldStateFindings(crashed, many);
    EXPECT_EQ(crashed[0].status, Status::Crash);
    EXPECT_EQ(crashed[0].detail, "killed by signal 11");
}

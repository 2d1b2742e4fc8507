// zel-render --check against plug-ins whose faults are known: a conforming tiny plug-in passes
// every check, each deliberately faulty one fails exactly the check named for its fault, and our
// own plug-in passes. The faulty plug-ins are built from tests/checkplugins/CheckPlugin.cpp.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/check/Conformance.h"
#include "tests/support/GLTestContext.h"

using zelhost::CheckResult;
using zelhost::ConformanceReport;

namespace {

std::string CheckPluginPath(const std::string& name) {
    return std::string(ZEL_CHECK_PLUGIN_DIR) + "/" + name + ".so";
}

struct CommandRun {
    int exitCode = -1;
    std::string out;
};

CommandRun RunCommand(const std::string& command) {
    CommandRun r;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = ::pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

const char* const kAllChecks[] = {"load",     "parameter-answers", "gl-state",    "gl-leaks",
                                  "no-input", "determinism",       "out-of-range"};

}  // namespace

TEST(Conformance, EachFaultyPluginFailsTheCheckNamedForItsFault) {
    ZEL_REQUIRE_GL();
    struct Case {
        const char* plugin;
        const char* failing;  // empty: conforming
        const char* detail;   // what the failing check's detail must mention
    };
    const Case cases[] = {
        {"check_none", "", ""},
        {"check_framebuffer_left_bound", "gl-state", "after process (17): GL_DRAW_FRAMEBUFFER_BINDING"},
        {"check_texture_leak", "gl-leaks", "textures +3"},
        {"check_type_inconsistent", "parameter-answers",
         "'Level': type (15) is 10 globally but 0 for an instance"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        const ConformanceReport report = zelhost::RunConformance(CheckPluginPath(c.plugin));
        for (const char* name : kAllChecks) {
            const CheckResult* r = report.Find(name);
            ASSERT_NE(r, nullptr) << "no check named " << name << "\n" << report.Table();
            const bool shouldFail = std::string(name) == c.failing;
            EXPECT_EQ(r->status, shouldFail ? CheckResult::Status::Fail : CheckResult::Status::Pass)
                << name << "\n"
                << report.Table();
            if (shouldFail) {
                EXPECT_NE(r->detail.find(c.detail), std::string::npos) << r->detail;
            }
        }
        EXPECT_EQ(report.Passed(), std::string(c.failing).empty()) << report.Table();
    }
}

TEST(Conformance, CommandLineExitsNonZeroAndReportsJson) {
    const std::string render = ZEL_RENDER_PATH;
    const CommandRun good = RunCommand(render + " '" + CheckPluginPath("check_none") + "' --check");
    EXPECT_EQ(good.exitCode, 0) << good.out;
    EXPECT_NE(good.out.find("gl-leaks"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("conforming: 7 checks hold"), std::string::npos) << good.out;

    const CommandRun leak =
        RunCommand(render + " '" + CheckPluginPath("check_texture_leak") + "' --check --json");
    EXPECT_EQ(leak.exitCode, 1) << leak.out;
    EXPECT_NE(leak.out.find("\"passed\": false"), std::string::npos) << leak.out;
    EXPECT_NE(leak.out.find("{\"name\": \"gl-leaks\", \"status\": \"fail\""), std::string::npos) << leak.out;
    EXPECT_NE(leak.out.find("{\"name\": \"gl-state\", \"status\": \"pass\""), std::string::npos) << leak.out;

    const CommandRun missing = RunCommand(render + " /nonexistent/plugin.so --check 2>/dev/null");
    EXPECT_EQ(missing.exitCode, 1) << missing.out;
    EXPECT_NE(missing.out.find("load"), std::string::npos) << missing.out;
}

TEST(Conformance, OurPluginPassesEveryCheck) {
    ZEL_REQUIRE_GL();
    // The plug-in follows the wall clock unless FX_DEMO_CLOCK is set (read once per load): with
    // it, the same host times must give the same bytes.
    ::setenv("FX_DEMO_CLOCK", "1", 1);
    const ConformanceReport report = zelhost::RunConformance(ZEL_PLUGIN_PATH);
    EXPECT_TRUE(report.Passed()) << report.Table();
    for (const char* name : kAllChecks) {
        const CheckResult* r = report.Find(name);
        ASSERT_NE(r, nullptr) << name;
        EXPECT_EQ(r->status, CheckResult::Status::Pass) << name << ": " << r->detail;
    }
}

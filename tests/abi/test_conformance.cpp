// zel-render --check against plug-ins whose class is known (tests/checkplugins/CheckPlugin.cpp,
// built once per class): each gets exactly its verdict, check by check, with every check in a
// process of its own, so a plug-in that segfaults, throws through plugMain or never returns from
// a frame is reported and the other checks still run. Our own plug-in passes. The children are
// zel-render's hidden per-check mode, and each makes its own GL context: when none can be made
// the report says nothing could be checked and these tests fail.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host/check/Conformance.h"
#include "tests/support/GLTestContext.h"

using zelhost::CheckResult;
using zelhost::ConformanceReport;
using Status = CheckResult::Status;

namespace {

std::string CheckPluginPath(const std::string& name) {
    return std::string(ZEL_CHECK_PLUGIN_DIR) + "/" + name + ".so";
}

struct CommandRun {
    int exitCode = -1;
    std::string out, err;
};

CommandRun RunCommand(const std::string& command) {
    CommandRun r;
    // One file per process and call: ctest runs other tests of this binary at the same time.
    static int calls = 0;
    const std::string errFile = std::string(::testing::TempDir()) + "/zel-check-stderr-" +
                                std::to_string(::getpid()) + "-" + std::to_string(++calls) + ".txt";
    FILE* p = ::popen((command + " 2>'" + errFile + "'").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = ::pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream e(errFile);
    r.err.assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
    std::remove(errFile.c_str());
    return r;
}

zelhost::ConformanceOptions Isolated(double timeout = 120.0) {
    zelhost::ConformanceOptions o;
    o.childExecutable = ZEL_RENDER_PATH;
    o.timeoutSeconds = timeout;
    return o;
}

struct Expect {
    Status status;
    std::string detail;  // what the check's detail must mention ("" : anything)
};

}  // namespace

// One small plug-in and the verdict it must get, check by check.
struct VerdictCase {
    const char* plugin;
    std::map<std::string, Expect> expected;  // checks not listed must pass
    int exitCode;
    double timeout = 120.0;
};

std::vector<VerdictCase> VerdictCases() {
    const std::string lastFrame = "last host call: process (17) frame";
    return {
        {"check_none", {}, 0},
        {"check_framebuffer_left_bound",
         {{"gl-state", {Status::Fail, "after process (17): GL_DRAW_FRAMEBUFFER_BINDING"}}},
         1},
        {"check_texture_leak", {{"gl-leaks", {Status::Fail, "textures +3"}}}, 1},
        {"check_type_inconsistent",
         {{"parameter-answers", {Status::Fail, "'Level': type (15) is 10 globally but 0 for an instance"}}},
         1},
        // Every check that draws a frame dies in it; the load and the parameter answers still pass.
        {"check_segfault_in_frame",
         {{"gl-state", {Status::Crash, lastFrame}},
          {"gl-leaks", {Status::Crash, lastFrame}},
          {"valid-output", {Status::Crash, lastFrame}},
          {"no-input", {Status::Crash, lastFrame}},
          {"odd-records", {Status::Warn, "crashes on a record no host sends"}},
          {"determinism", {Status::Crash, lastFrame}},
          {"out-of-range", {Status::Crash, lastFrame}}},
         1},
        {"check_throw_out_of_range",
         {{"out-of-range",
           {Status::Crash,
            "std::length_error: cannot create std::vector larger than max_size(); last host call: "
            "set parameter (8) parameter 0 'Level' = -5"}}},
         1},
        {"check_rasterizer_discard", {{"gl-state", {Status::Fail, "GL_RASTERIZER_DISCARD: 0 -> 1"}}}, 1},
        {"check_empty_display_names", {}, 0},
        {"check_alpha_above_one",
         {{"valid-output", {Status::Fail, "at the defaults: pixels 9216 with alpha above 1"}}},
         1},
        {"check_mixer", {{"load", {Status::Pass, "mixer"}}}, 0},
        {"check_buffer_parameter",
         {{"parameter-answers", {Status::Pass, "3 parameters answer consistently"}}},
         0},
        // Following the wall clock is allowed: a warning that says how our plug-in is made reproducible.
        {"check_wall_clock",
         {{"determinism", {Status::Warn, "Zel Ryndel plug-ins follow host time with FX_DEMO_CLOCK=1"}}},
         0},
        {"check_transparent_no_input",
         {{"no-input", {Status::Pass, "a frame without input answers FF_SUCCESS (transparent)"}}},
         0},
        // Only out-of-range draws past 0.12 s of host time (its fourth value draws frame 4); the time limit
        // stops it.
        {"check_hang_in_frame",
         {{"out-of-range", {Status::Crash, "no answer within 15 s (the check was stopped); " + lastFrame}}},
         1,
         15.0},
    };
}

class SmallPluginVerdict : public ::testing::TestWithParam<VerdictCase> {};

// One test per plug-in: each runs nine processes, and a slow machine gives each its own time.
TEST_P(SmallPluginVerdict, IsExactlyItsOwn) {
    const VerdictCase& c = GetParam();

    const ConformanceReport report = zelhost::RunConformance(CheckPluginPath(c.plugin), Isolated(c.timeout));
    ASSERT_TRUE(report.checkable) << report.Table();
    ASSERT_EQ(report.checks.size(), zelhost::ConformanceCheckNames().size()) << report.Table();
    for (const std::string& name : zelhost::ConformanceCheckNames()) {
        const CheckResult* r = report.Find(name);
        ASSERT_NE(r, nullptr) << "no check named " << name << "\n" << report.Table();
        const auto it = c.expected.find(name);
        const Expect want = it == c.expected.end() ? Expect{Status::Pass, ""} : it->second;
        EXPECT_EQ(zelhost::StatusName(r->status), std::string(zelhost::StatusName(want.status)))
            << name << "\n"
            << report.Table();
        EXPECT_NE(r->detail.find(want.detail), std::string::npos) << name << ": " << r->detail;
    }
    EXPECT_EQ(report.ExitCode(), c.exitCode) << report.Table();
}

INSTANTIATE_TEST_SUITE_P(Conformance, SmallPluginVerdict, ::testing::ValuesIn(VerdictCases()),
                         [](const ::testing::TestParamInfo<VerdictCase>& info) {
                             return std::string(info.param.plugin);
                         });

TEST(Conformance, CommandLineReportsEveryCheckWithItsExitStatus) {
    const std::string render = ZEL_RENDER_PATH;
    const CommandRun good = RunCommand(render + " '" + CheckPluginPath("check_none") + "' --check");
    EXPECT_EQ(good.exitCode, 0) << good.out << good.err;
    EXPECT_NE(good.out.find("conforming: 9 checks hold"), std::string::npos) << good.out;
    // A progress line per check on stderr, as each ends.
    for (const std::string& name : zelhost::ConformanceCheckNames())
        EXPECT_NE(good.err.find(" " + name + " "), std::string::npos) << name << "\n" << good.err;
    EXPECT_NE(good.err.find("check 9/9"), std::string::npos) << good.err;

    const CommandRun leak =
        RunCommand(render + " '" + CheckPluginPath("check_texture_leak") + "' --check --json");
    EXPECT_EQ(leak.exitCode, 1) << leak.out;
    EXPECT_NE(leak.out.find("\"verdict\": \"not conforming\""), std::string::npos) << leak.out;
    EXPECT_NE(leak.out.find("{\"name\": \"gl-leaks\", \"status\": \"fail\""), std::string::npos) << leak.out;
    EXPECT_NE(leak.out.find("{\"name\": \"gl-state\", \"status\": \"pass\""), std::string::npos) << leak.out;

    // The plug-in dies in most checks: the report is still printed in full, with exit 1.
    const CommandRun crash =
        RunCommand(render + " '" + CheckPluginPath("check_segfault_in_frame") + "' --check");
    EXPECT_EQ(crash.exitCode, 1) << crash.out << crash.err;
    for (const std::string& name : zelhost::ConformanceCheckNames())
        EXPECT_NE(crash.out.find("  " + name + " "), std::string::npos) << name << "\n" << crash.out;
    EXPECT_NE(crash.out.find("CRASH"), std::string::npos) << crash.out;
    EXPECT_NE(crash.out.find("NOT CONFORMING"), std::string::npos) << crash.out;

    // Nothing could be checked: exit 2, and the report says so.
    const CommandRun missing = RunCommand(render + " /nonexistent/plugin.so --check");
    EXPECT_EQ(missing.exitCode, 2) << missing.out;
    EXPECT_NE(missing.out.find("NOT CHECKED"), std::string::npos) << missing.out;
    EXPECT_NE(missing.err.find("/nonexistent/plugin.so"), std::string::npos) << missing.err;
    const std::string notPlugin = std::string(::testing::TempDir()) + "/not-a-plugin.so";
    std::ofstream(notPlugin) << "just text\n";
    const CommandRun text = RunCommand(render + " '" + notPlugin + "' --check --json");
    EXPECT_EQ(text.exitCode, 2) << text.out;
    EXPECT_NE(text.out.find("\"verdict\": \"not checked\""), std::string::npos) << text.out;
}

TEST(Conformance, SizeAndFramesAreHonouredAndRenderOptionsRefused) {
    const std::string render = ZEL_RENDER_PATH;
    const std::string plugin = "'" + CheckPluginPath("check_none") + "'";
    const CommandRun r = RunCommand(render + " " + plugin + " --check --size 40x30 --frames 2");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("checked at 40x30"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 frames identical in two instances"), std::string::npos) << r.out;
    const CommandRun refused = RunCommand(render + " " + plugin + " --check --out /tmp/nowhere");
    EXPECT_EQ(refused.exitCode, 2) << refused.out;
    EXPECT_NE(refused.err.find("zel-render: error: --out does not go with --check"), std::string::npos)
        << refused.err;
}

// The host time given with --fps reaches every check's process: it shows in the last call the
// frame-crashing plug-in was given (valid-output's first frame is frame 1).
TEST(Conformance, FpsReachesTheChecks) {
    const std::string command =
        std::string(ZEL_RENDER_PATH) + " '" + CheckPluginPath("check_segfault_in_frame") + "' --check --json";
    struct Case {
        const char* extra;
        const char* lastCall;
    };
    for (const Case& c : {Case{"", "process (17) frame 1 at 0.0333333 s"}, Case{" --fps 2", "process (17) frame 1 at 0.5 s"}}) {
        SCOPED_TRACE(c.extra);
        const CommandRun r = RunCommand(command + c.extra);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(std::string("last host call: ") + c.lastCall), std::string::npos) << r.out;
    }
}

TEST(Conformance, OurPluginPassesEveryCheck) {
    // The plug-in follows the wall clock unless FX_DEMO_CLOCK is set (read once per load, and
    // inherited by every check's process): with it, the same host times give the same bytes.
    ::setenv("FX_DEMO_CLOCK", "1", 1);
    const ConformanceReport report = zelhost::RunConformance(ZEL_PLUGIN_PATH, Isolated(600.0));
    EXPECT_EQ(report.ExitCode(), 0) << report.Table();
    for (const std::string& name : zelhost::ConformanceCheckNames()) {
        const CheckResult* r = report.Find(name);
        ASSERT_NE(r, nullptr) << name;
        EXPECT_EQ(r->status, Status::Pass) << name << ": " << r->detail << "\n" << report.Table();
    }
}

TEST(Conformance, InProcessRunGivesTheSameVerdicts) {
    // Without isolation the checks share the caller's GL context; for faults that do not take
    // the process down the verdicts are those of the isolated run.
    ZEL_REQUIRE_GL();
    for (const char* plugin : {"check_none", "check_framebuffer_left_bound", "check_throw_out_of_range"}) {
        SCOPED_TRACE(plugin);
        const ConformanceReport inside = zelhost::RunConformance(CheckPluginPath(plugin));
        const ConformanceReport apart = zelhost::RunConformance(CheckPluginPath(plugin), Isolated());
        ASSERT_EQ(inside.checks.size(), apart.checks.size());
        for (std::size_t i = 0; i < inside.checks.size(); ++i)
            EXPECT_EQ(inside.checks[i].status, apart.checks[i].status) << inside.checks[i].name << "\n"
                                                                       << inside.Table() << apart.Table();
        EXPECT_EQ(inside.ExitCode(), apart.ExitCode());
    }
}

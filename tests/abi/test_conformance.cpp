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
#include <utility>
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
    Expect(Status s, std::string d, std::vector<std::string> a = {}, std::vector<std::string> n = {})
        : status(s), detail(std::move(d)), also(std::move(a)), never(std::move(n)) {}
    Status status;
    std::string detail;              // what the check's detail must mention ("" : anything)
    std::vector<std::string> also;   // more it must mention
    std::vector<std::string> never;  // what it must not say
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
    // Under the sanitizers a segfault ends in an abort, and an exit may report leaks with a status
    // of its own: the signal and the status are not named here, the way the process ended and the
    // call are.
    const Expect exited{Status::Crash,
                        "inside a host call, before the check could answer; " + lastFrame,
                        {"exited with status "}};
    const std::string deinstantiate = "last host call: deinstantiate (19)";
    const std::string instantiateHung = "not run: instantiate (18) never returned in parameter-answers";
    return {
        {"check_none", {}, 0},
        {"check_framebuffer_left_bound",
         {{"gl-state", {Status::Fail, "after process (17): GL_DRAW_FRAMEBUFFER_BINDING"}}},
         1},
        // Only the instances' own share: nothing per frame, per change or per resize.
        {"check_texture_leak",
         {{"gl-leaks",
           {Status::Fail,
            "each instance leaves textures +1 behind after deinstantiate (19)",
            {},
            {"every frame", "parameter changes", "resizes leave"}}}},
         1},
        {"check_type_inconsistent",
         {{"parameter-answers", {Status::Fail, "'Level': type (15) is 10 globally but 0 for an instance"}}},
         1},
        // Every check that draws a frame dies in it (odd-records in its ordinary frame, before any odd
        // record); the load and the parameter answers still pass.
        {"check_segfault_in_frame",
         {{"gl-state", {Status::Crash, lastFrame}},
          {"gl-leaks", {Status::Crash, lastFrame}},
          {"instances", {Status::Crash, lastFrame}},
          {"valid-output", {Status::Crash, lastFrame}},
          {"no-input", {Status::Crash, lastFrame}},
          {"odd-records", {Status::Crash, lastFrame, {}, {"a record no host sends"}}},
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
        // Its frames differ from a lone instance's for the same reason, which is no fault of company.
        {"check_wall_clock",
         {{"determinism", {Status::Warn, "Zel Ryndel plug-ins follow host time with FX_DEMO_CLOCK=1"}}},
         0},
        {"check_transparent_no_input",
         {{"no-input", {Status::Pass, "a frame without input answers FF_SUCCESS (transparent)"}}},
         0},
        // Only out-of-range sends a value far outside the range; the time limit stops it.
        {"check_hang_in_frame",
         {{"out-of-range", {Status::Crash, "no answer within 15 s (the check was stopped); " + lastFrame}}},
         1,
         15.0},
        // Alone every instance draws right: only instances sees the survivors draw nothing after the first
        // to go deleted the program, and gl-state the error that leaves pending, saying where it was seen.
        {"check_shared_program",
         {{"instances",
           {Status::Fail,
            "first made, first gone: instance 2 of 3, frame 2, with 3 alive, after 1 was deinstantiated: "
            "draws "
            "nothing (every pixel transparent) where a lone instance draws a picture",
            {"GL error GL_INVALID_VALUE left pending"}}},
          {"gl-state",
           {Status::Fail, "after process (17): GL error GL_INVALID_VALUE left pending (in instances)"}}},
         1},
        // Five changes (Level to 0, 1 and back to 0.5; Mode to B and back), a texture each.
        {"check_leak_per_change",
         {{"gl-leaks",
           {Status::Fail,
            "parameter changes leave textures +5 behind over 5 changes (textures +1 per change)",
            {},
            {"each instance", "every frame"}}}},
         1},
        {"check_texture_after_resize",
         {{"gl-state",
           {Status::Fail, "after resize (23): GL_TEXTURE_BINDING_2D (every unit) unit 0: 0 -> "}}},
         1},
        // Valid numbers, so a warning: exit 0.
        {"check_colour_above_alpha",
         {{"valid-output", {Status::Warn, "at the defaults: 9216 of 9216 pixels with colour above alpha"}}},
         0},
        // One check waits out the time limit in instantiate; the rest, which would each wait as long, are
        // not run.
        {"check_hang_in_instantiate",
         {{"parameter-answers",
           {Status::Crash,
            "no answer within 15 s (the check was stopped); last host call: instantiate (18)"}},
          {"gl-state", {Status::Skip, instantiateHung}},
          {"gl-leaks", {Status::Skip, instantiateHung}},
          {"instances", {Status::Skip, instantiateHung}},
          {"valid-output", {Status::Skip, instantiateHung}},
          {"no-input", {Status::Skip, instantiateHung}},
          {"odd-records", {Status::Skip, instantiateHung}},
          {"determinism", {Status::Skip, instantiateHung}},
          {"out-of-range", {Status::Skip, instantiateHung}}},
         1,
         15.0},
        // Deleting the vertex array it left bound puts the host's binding back: that is no second fault.
        {"check_vao_left_bound",
         {{"gl-state",
           {Status::Fail, "after process (17): GL_VERTEX_ARRAY_BINDING: 0 -> ", {}, {"deinstantiate"}}}},
         1},
        // Every item one call changed, enums by name.
        {"check_blend_left_on",
         {{"gl-state",
           {Status::Fail,
            "after process (17): GL_ACTIVE_TEXTURE: GL_TEXTURE0 -> GL_TEXTURE3",
            {"GL_BLEND: 0 -> 1", "GL_BLEND_SRC_RGB: GL_ONE -> GL_SRC_ALPHA",
             "GL_BLEND_DST_RGB: GL_ZERO -> GL_ONE_MINUS_SRC_ALPHA",
             "GL_BLEND_SRC_ALPHA: GL_ONE -> GL_SRC_ALPHA",
             "GL_BLEND_DST_ALPHA: GL_ZERO -> GL_ONE_MINUS_SRC_ALPHA"}}}},
         1},
        // Every check that drops an instance dies there, and says so: odd-records too, whose odd records
        // the plug-in survives.
        {"check_crash_in_deinstantiate",
         {{"parameter-answers", {Status::Crash, deinstantiate}},
          {"gl-state", {Status::Crash, deinstantiate}},
          {"gl-leaks", {Status::Crash, deinstantiate}},
          {"instances", {Status::Crash, deinstantiate}},
          {"valid-output", {Status::Crash, deinstantiate}},
          {"no-input", {Status::Crash, deinstantiate}},
          {"odd-records", {Status::Crash, deinstantiate, {}, {"a record no host sends"}}},
          {"determinism", {Status::Crash, deinstantiate}},
          {"out-of-range", {Status::Crash, deinstantiate}}},
         1},
        // exit(0) in a frame ends the process with status 0: still a crash, with its cause.
        {"check_exit_in_frame",
         {{"gl-state", exited},
          {"gl-leaks", exited},
          {"instances", exited},
          {"valid-output", exited},
          {"no-input", exited},
          {"odd-records", exited},
          {"determinism", exited},
          {"out-of-range", exited}},
         1},
        {"check_leak_per_frame",
         {{"gl-leaks",
           {Status::Fail,
            "every frame leaves textures +1 behind (6 more frames left textures +6)",
            {},
            {"each instance", "parameter changes", "resizes leave"}}}},
         1},
        {"check_kept_for_life",
         {{"gl-leaks",
           {Status::Fail,
            "the first instance leaves textures +1 behind that later ones do not add to",
            {},
            {"each instance", "every frame"}}}},
         1},
    };
}

class SmallPluginVerdict : public ::testing::TestWithParam<VerdictCase> {};

// One test per plug-in: each runs ten processes, and a slow machine gives each its own time.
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
        for (const std::string& also : want.also)
            EXPECT_NE(r->detail.find(also), std::string::npos) << name << ": " << r->detail;
        for (const std::string& never : want.never)
            EXPECT_EQ(r->detail.find(never), std::string::npos) << name << ": " << r->detail;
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
    EXPECT_NE(good.out.find("conforming: 10 checks hold"), std::string::npos) << good.out;
    // A progress line per check on stderr, as each ends.
    for (const std::string& name : zelhost::ConformanceCheckNames())
        EXPECT_NE(good.err.find(" " + name + " "), std::string::npos) << name << "\n" << good.err;
    EXPECT_NE(good.err.find("check 10/10"), std::string::npos) << good.err;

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
    for (const Case& c : {Case{"", "process (17) frame 1 at 0.0333333 s"},
                          Case{" --fps 2", "process (17) frame 1 at 0.5 s"}}) {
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

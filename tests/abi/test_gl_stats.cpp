// zel-render --gl-stats and --gl-budget as processes: the counter, preloaded into zel-render,
// counts exactly the calls a plug-in makes inside its frame calls (tests/checkplugins/
// GLCallsPlugin.cpp makes a known list of every kind; the check plug-ins a few), our plug-in stays
// within the GL call budget CI holds it to (tests/gl-budget.txt), and a plug-in that allocates in
// every frame fails a budget. Also the frame markers our hosts send around every frame call: their
// text, and that they leave no error and change no state a plug-in can see.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/driver/FFGLHost.h"
#include "host/gl/FrameMarkers.h"
#include "host/glstats/GLStats.h"
#include "tests/support/GLStateSnapshot.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/ProcessRun.h"

using nlohmann::json;
using namespace zelhost;

namespace {

using zeltest::RunResult;
using zeltest::Slurp;
using zeltest::TempDir;

RunResult RunZelRender(const std::vector<std::string>& args, const TempDir& scratch) {
    return zeltest::RunProgram(ZEL_RENDER_PATH, args, scratch);
}

std::string Plugin(const std::string& name) { return std::string(ZEL_CHECK_PLUGIN_DIR) + "/" + name + ".so"; }

// The JSON zel-render printed, or a failed expectation and null.
json ParseOutput(const RunResult& r) {
    try {
        return json::parse(r.out);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "zel-render printed no JSON (" << e.what() << "), exit " << r.exitCode << "\nstdout:\n"
                      << r.out << "\nstderr:\n"
                      << r.err;
        return json();
    }
}

}  // namespace

// Every count of frame 2 of a plug-in whose frame makes 46 known calls (GLCallsPlugin.cpp, Mix()).
// What the host does around the frame (bind and clear its target, read the picture back) and what
// the plug-in does when it is made (compile, link, allocate) must not be counted.
TEST(GLStats, CountsEveryKindOfAKnownFrame) {
    TempDir scratch;
    const std::string log = scratch.File("calls.txt");
    const RunResult r = RunZelRender({Plugin("glcalls_mix"), "--gl-stats", "--json", "--size", "64x36", "--frames", "3",
                                      "--gl-stats-frame", "2", "--gl-log", log, "--quiet"},
                                     scratch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json j = ParseOutput(r);
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["frame"], 2);
    const std::map<std::string, int> expected = {
        {"calls", 46},
        {"draws", 1},
        {"clears-copies", 2},  // glClearBufferfv, glReadPixels into a pixel-pack buffer
        {"queries", 9},
        {"name-lookups", 1},
        {"uniforms", 3},
        {"uniforms-held", 1},           // the second of two equal uploads; the link each frame resets the first
        {"uniforms-as-last-frame", 2},  // both sent the same the frame before
        {"uniforms-no-location", 1},
        {"binds", 14},
        {"binds-already-set", 1},
        {"binds-unchecked", 0},
        {"state-sets", 6},
        {"state-already-set", 2},
        {"state-unchecked", 0},
        {"objects-created-deleted", 2},
        {"storage-specified", 1},
        {"compiles-links", 2},
        {"sync-points", 3},  // glReadPixels into memory, the query's result, glFinish
        {"other", 3},
        {"already-set", 3},
    };
    for (const std::string& key : GLCountKeys()) {
        ASSERT_TRUE(expected.count(key)) << "the test has no expectation for '" << key << "'";
        EXPECT_EQ(j["counts"][key], expected.at(key)) << key << "\n" << j["counts"].dump(1);
    }
    const std::map<std::string, int> queries = {
        {"glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING)", 1},
        {"glGetIntegerv(GL_VIEWPORT)", 1},
        {"glIsEnabled(GL_BLEND)", 1},
        {"glGetUniformLocation", 1},
        {"glGetQueryObjectuiv(GL_QUERY_RESULT_AVAILABLE)", 1},
    };
    for (const auto& [key, n] : queries) EXPECT_EQ(j["queries"][key], n) << key << "\n" << j["queries"].dump(1);
    // Every frame makes the same calls, the first included.
    ASSERT_EQ(j["calls_per_frame"].size(), 3u);
    for (const auto& f : j["calls_per_frame"]) EXPECT_EQ(f["calls"], 46) << f.dump();

    // The log: one line per call, in order, marked where a call sets what is set.
    std::vector<std::string> lines;
    std::istringstream in(Slurp(log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 46u) << Slurp(log);
    EXPECT_NE(lines[0].find("query    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, ptr)"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[7].find("[already set]"), std::string::npos) << lines[7];
    EXPECT_NE(lines[8].find("bind     glBindFramebuffer(GL_FRAMEBUFFER, "), std::string::npos) << lines[8];
    EXPECT_NE(lines[8].find("[already set]"), std::string::npos) << lines[8];
    EXPECT_NE(lines[12].find("glGetUniformLocation("), std::string::npos) << lines[12];
    EXPECT_NE(lines[12].find(", \"uLevel\") = "), std::string::npos) << lines[12];
    EXPECT_NE(lines[15].find("glUniform1f(-1, 0.5)  [location -1]"), std::string::npos) << lines[15];
    EXPECT_NE(lines[18].find("draw     glDrawArrays(GL_TRIANGLES, 0, 3)"), std::string::npos) << lines[18];
    EXPECT_NE(lines[21].find("copy     glReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, NULL)"), std::string::npos)
        << lines[21];
    EXPECT_NE(lines[23].find("sync     glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, ptr)"), std::string::npos)
        << lines[23];
    EXPECT_NE(lines[31].find("state    glDisable(GL_BLEND)  [already set]"), std::string::npos) << lines[31];
}

// The small plug-ins zel-render --check is tried on, through --gl-stats: each frame is a few
// calls, known from their source (tests/checkplugins/CheckPlugin.cpp), and the texture-per-frame
// offender's six.
TEST(GLStats, CountsTheSmallPlugins) {
    struct Case {
        const char* plugin;
        std::map<std::string, int> counts;  // keys not listed: 0
    };
    // glGetFloatv, two framebuffer binds, two clears, the clear colour set and put back.
    const std::map<std::string, int> plain = {{"calls", 7},     {"queries", 1},   {"binds", 2},
                                              {"clears-copies", 2}, {"state-sets", 2}};
    auto with = [&plain](std::map<std::string, int> more) {
        std::map<std::string, int> m = plain;
        for (const auto& [k, v] : more) m[k] = v;
        return m;
    };
    const Case cases[] = {
        {"check_none", plain},
        {"check_mixer", plain},
        {"check_alpha_above_one", with({{"calls", 8}, {"clears-copies", 3}})},
        {"check_rasterizer_discard", with({{"calls", 8}, {"state-sets", 3}})},
        {"check_framebuffer_left_bound", with({{"calls", 8}, {"binds", 3}})},
        {"glcalls_texture_per_frame",
         {{"calls", 6}, {"queries", 1}, {"binds", 2}, {"objects-created-deleted", 2}, {"storage-specified", 1}}},
    };
    for (const Case& c : cases) {
        TempDir scratch;
        const RunResult r =
            RunZelRender({Plugin(c.plugin), "--gl-stats", "--json", "--size", "32x18", "--frames", "4", "--quiet"}, scratch);
        ASSERT_EQ(r.exitCode, 0) << c.plugin << "\n" << r.err;
        const json j = ParseOutput(r);
        ASSERT_TRUE(j.is_object()) << c.plugin;
        EXPECT_EQ(j["frame"], 3) << c.plugin;  // three quarters of 4 frames
        for (const char* key : {"calls", "draws", "clears-copies", "queries", "uniforms", "binds", "state-sets",
                                       "objects-created-deleted", "storage-specified", "compiles-links", "sync-points",
                                       "other"}) {
            const auto it = c.counts.find(key);
            EXPECT_EQ(j["counts"][key], it == c.counts.end() ? 0 : it->second) << c.plugin << ": " << key;
        }
    }
}

// The table a person reads: every count by name and key, the queries by what they ask.
TEST(GLStats, PrintsTheTableForAPerson) {
    TempDir scratch;
    const RunResult r =
        RunZelRender({Plugin("check_none"), "--gl-stats", "--size", "32x18", "--frames", "2", "--quiet"}, scratch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("GL calls of frame 1 (of 2) at 32x18, "), std::string::npos) << r.out;
    for (const std::string& key : GLCountKeys()) EXPECT_NE(r.out.find(" " + key + " "), std::string::npos) << key;
    EXPECT_NE(r.out.find("state queries by call:\n       1  glGetFloatv(GL_COLOR_CLEAR_VALUE)\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("GL calls per frame: 7 (frames 0-1)\n"), std::string::npos) << r.out;
}

TEST(GLStats, RefusesWhatItCannotDo) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    TempDir scratch;
    const std::string budget = scratch.File("budget.txt");
    {
        std::ofstream(budget) << "measure 32x18 frames 2 frame 1\nscene defaults\ncals 1\n";
    }
    const std::string none = Plugin("check_none");
    const Case cases[] = {
        {{none, "--gl-log", "x.txt"}, 2, "--gl-log goes with --gl-stats"},
        {{none, "--gl-stats-frame", "1"}, 2, "--gl-stats-frame goes with --gl-stats"},
        {{none, "--gl-stats", "--frames", "4", "--gl-stats-frame", "4"}, 2,
         "--gl-stats-frame 4 is not one of the 4 frames rendered (0 to 3)"},
        {{none, "--gl-stats", "--check"}, 2, "--gl-stats does not go with --check"},
        {{none, "--gl-stats", "--list-params"}, 2, "--list-params does not go with --gl-stats"},
        {{none, "--gl-budget", budget, "--set", "Level=1"}, 2, "--set does not go with --gl-budget"},
        {{none, "--gl-budget", scratch.File("missing.txt")}, 2, "cannot read the budget file"},
        {{none, "--gl-budget", budget}, 2, "line 3: 'cals' is not a count"},
        {{none, "--gl-budget-scene", "defaults"}, 2, "--gl-budget-scene goes with --gl-budget"},
        {{none, "--gl-budget", ZEL_GL_BUDGET, "--gl-budget-scene", "nowhere"}, 2,
         "has no scene 'nowhere'; its scenes: defaults, everything"},
    };
    for (const Case& c : cases) {
        const RunResult r = RunZelRender(c.args, scratch);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// The check CI runs: our plug-in's steady frame in a scene of tests/gl-budget.txt, one test per
// scene. It must also see the frame: a counter that counted nothing would pass any budget.
std::vector<std::string> BudgetScenes() {
    GLBudget budget;
    std::string error;
    std::vector<std::string> names;
    if (LoadGLBudget(ZEL_GL_BUDGET, budget, error))
        for (const GLBudgetScene& s : budget.scenes) names.push_back(s.name);
    else
        names.push_back("unreadable");  // fails below, with the reason
    return names;
}

class OurPluginInBudgetScene : public ::testing::TestWithParam<std::string> {};

TEST_P(OurPluginInBudgetScene, StaysWithinTheBudget) {
    GLBudget budget;
    std::string error;
    ASSERT_TRUE(LoadGLBudget(ZEL_GL_BUDGET, budget, error)) << error;
    TempDir scratch;
    const RunResult r = RunZelRender(
        {ZEL_PLUGIN_PATH, "--gl-budget", ZEL_GL_BUDGET, "--gl-budget-scene", GetParam(), "--json", "--quiet"}, scratch);
    const json j = ParseOutput(r);
    ASSERT_TRUE(j.is_object());
    ASSERT_EQ(j["scenes"].size(), 1u);
    const json& scene = j["scenes"][0];
    EXPECT_EQ(scene["scene"], GetParam());
    EXPECT_EQ(scene["frame"], budget.frame);
    EXPECT_GE(scene["counts"]["draws"], 1);
    EXPECT_GE(scene["counts"]["calls"], 20);
    EXPECT_TRUE(scene["over"].empty()) << GetParam() << " is over its budget: " << scene["over"].dump();
    EXPECT_EQ(j["within"], true);
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

INSTANTIATE_TEST_SUITE_P(GLBudget, OurPluginInBudgetScene, ::testing::ValuesIn(BudgetScenes()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// What the budget keeps at zero stays at zero in every scene (in a steady frame nothing waits for
// the GPU, nothing is allocated, created, deleted or compiled), and every kind of call has a limit.
TEST(GLBudget, KeepsTheHardLimitsAtZero) {
    GLBudget budget;
    std::string error;
    ASSERT_TRUE(LoadGLBudget(ZEL_GL_BUDGET, budget, error)) << error;
    ASSERT_FALSE(budget.scenes.empty());
    for (const GLBudgetScene& scene : budget.scenes) {
        for (const char* key : {"sync-points", "objects-created-deleted", "storage-specified", "compiles-links"}) {
            const auto it = scene.limits.find(key);
            ASSERT_NE(it, scene.limits.end()) << scene.name << " has no limit for " << key;
            EXPECT_EQ(it->second, 0u) << scene.name << ": " << key;
        }
        for (const char* key : {"calls", "draws", "queries", "uniforms", "binds", "state-sets"})
            EXPECT_TRUE(scene.limits.count(key)) << scene.name << " has no limit for " << key;
    }
}

// A budget with the hard limits fails a plug-in that allocates a texture in every frame, naming
// each limit it passes, and passes one that does not.
TEST(GLBudget, FailsAPluginThatAllocatesInEveryFrame) {
    TempDir scratch;
    const std::string budget = scratch.File("budget.txt");
    {
        std::ofstream(budget) << "measure 32x18 frames 4 frame 3\n"
                                 "scene defaults\n"
                                 "sync-points 0\nobjects-created-deleted 0\nstorage-specified 0\ncompiles-links 0\n";
    }
    struct Case {
        const char* plugin;
        int exitCode;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"glcalls_texture_per_frame",
         1,
         {"over the GL call budget of " + budget + ": scene defaults: objects-created-deleted: 2 calls, the limit is 0; "
          "scene defaults: storage-specified: 1 calls, the limit is 0"}},
        {"glcalls_mix", 1, {"sync-points: 3 calls", "objects-created-deleted: 2 calls", "compiles-links: 2 calls"}},
        {"check_none", 0, {}},
    };
    for (const Case& c : cases) {
        const RunResult r = RunZelRender({Plugin(c.plugin), "--gl-budget", budget, "--quiet"}, scratch);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.plugin << "\n" << r.err;
        for (const std::string& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << c.plugin << "\n" << r.err;
        EXPECT_NE(r.out.find(c.exitCode ? "OVER THE BUDGET" : "within the budget"), std::string::npos) << r.out;
    }
}

// The markers around a frame call: present, named by the frame, and nothing else changed. Read
// back through the context's own debug message log.
TEST(FrameMarkers, BracketEveryFrameCallAndChangeNothing) {
    ZEL_REQUIRE_GL();
    ASSERT_TRUE(GLEW_VERSION_4_3 || GLEW_KHR_debug) << "this context has no KHR_debug to carry the markers";
    FFGLPlugin plugin;
    ASSERT_TRUE(plugin.Load(Plugin("check_none"))) << plugin.Error();
    auto instance = plugin.Instantiate({0, 0, 16, 16});
    ASSERT_TRUE(instance) << plugin.Error();
    GLuint texture = 0, fbo = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glViewport(0, 0, 16, 16);
    const FFGLTexture input{16, 16, 16, 16, texture};

    glEnable(GL_DEBUG_OUTPUT);
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    GLint depth = -1;
    glGetIntegerv(GL_DEBUG_GROUP_STACK_DEPTH, &depth);
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const zeltest::GLStateSnapshot before = zeltest::GLStateSnapshot::Capture();
        ASSERT_TRUE(instance->ProcessOpenGL({&input}, fbo));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "frame " << frame;
        EXPECT_GL_STATE_UNCHANGED(before);
        GLint after = -1;
        glGetIntegerv(GL_DEBUG_GROUP_STACK_DEPTH, &after);
        EXPECT_EQ(after, depth);
        // The log holds the two markers of this frame, in order (and whatever the driver says of
        // its own, which is not ours to judge).
        std::vector<std::string> texts;
        std::vector<GLuint> ids;
        for (;;) {
            GLenum source = 0, type = 0, severity = 0;
            GLuint id = 0;
            GLsizei length = 0;
            char text[512];
            if (glGetDebugMessageLog(1, sizeof text, &source, &type, &id, &severity, &length, text) == 0) break;
            if (source != GL_DEBUG_SOURCE_APPLICATION) continue;
            EXPECT_EQ(type, static_cast<GLenum>(GL_DEBUG_TYPE_MARKER));
            EXPECT_EQ(severity, static_cast<GLenum>(GL_DEBUG_SEVERITY_NOTIFICATION));
            texts.emplace_back(text);
            ids.push_back(id);
        }
        EXPECT_EQ(texts, (std::vector<std::string>{FrameMarkerText(true, static_cast<unsigned>(frame)),
                                                   FrameMarkerText(false, static_cast<unsigned>(frame))}));
        EXPECT_EQ(ids, (std::vector<GLuint>{static_cast<GLuint>(frame), static_cast<GLuint>(frame)}));
    }
    glDisable(GL_DEBUG_OUTPUT);
    EXPECT_TRUE(instance->Deinstantiate());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &texture);
    ZEL_EXPECT_NO_GL_ERROR("after the frames");
}

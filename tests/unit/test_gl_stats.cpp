// The parts of zel-render's GL call counting that need no GL: which kind a GL function is, the
// frame markers the counter listens for, the budget file and its check.
#include <gtest/gtest.h>

#include <string>

#include "host/gl/FrameMarkers.h"
#include "host/glstats/GLCallKinds.h"
#include "host/glstats/GLStats.h"

using namespace zelhost;

// Names where a rule by prefix goes wrong: each one is a different kind than its neighbours.
TEST(GLCallKinds, NamesThatLookLikeAnotherKind) {
    struct Case {
        const char* name;
        GLCallKind kind;
    };
    const Case cases[] = {
        // state, not clears or draws
        {"glClearColor", GLCallKind::State},
        {"glClearDepthf", GLCallKind::State},
        {"glClearStencil", GLCallKind::State},
        {"glDrawBuffers", GLCallKind::State},
        {"glDrawBuffer", GLCallKind::State},
        {"glClear", GLCallKind::ClearCopy},
        {"glClearBufferfv", GLCallKind::ClearCopy},
        {"glClearTexImage", GLCallKind::ClearCopy},
        {"glDrawArraysInstanced", GLCallKind::Draw},
        {"glDrawElementsBaseVertex", GLCallKind::Draw},
        {"glMultiDrawArraysIndirect", GLCallKind::Draw},
        {"glDispatchCompute", GLCallKind::Draw},
        // waits, though named like queries or copies
        {"glGetTexImage", GLCallKind::Sync},
        {"glGetBufferSubData", GLCallKind::Sync},
        {"glReadPixels", GLCallKind::Sync},
        {"glReadnPixelsKHR", GLCallKind::Sync},
        {"glGetQueryObjectui64v", GLCallKind::Sync},
        {"glMapBufferRange", GLCallKind::Sync},
        {"glFinish", GLCallKind::Sync},
        {"glFlush", GLCallKind::Other},
        {"glClientWaitSync", GLCallKind::Sync},
        {"glWaitSync", GLCallKind::Other},
        {"glGetSynciv", GLCallKind::Query},
        // objects, storage and compiles
        {"glGenerateMipmap", GLCallKind::ClearCopy},
        {"glGenTextures", GLCallKind::CreateDelete},
        {"glCreateShader", GLCallKind::CreateDelete},
        {"glCreateShaderProgramv", GLCallKind::Compile},
        {"glFenceSync", GLCallKind::CreateDelete},
        {"glDeleteSync", GLCallKind::CreateDelete},
        {"glTexSubImage2D", GLCallKind::Other},
        {"glTexImage2D", GLCallKind::Storage},
        {"glTexImage2DMultisample", GLCallKind::Storage},
        {"glTexStorage3D", GLCallKind::Storage},
        {"glBufferSubData", GLCallKind::Other},
        {"glBufferData", GLCallKind::Storage},
        {"glCopyTexImage2D", GLCallKind::Storage},
        {"glCopyTexSubImage2D", GLCallKind::ClearCopy},
        {"glShaderSource", GLCallKind::Other},
        {"glLinkProgram", GLCallKind::Compile},
        {"glLinkProgramARB", GLCallKind::Compile},
        // binds, uniforms and state that share a prefix with something else
        {"glBindAttribLocation", GLCallKind::Other},
        {"glBindFragDataLocation", GLCallKind::Other},
        {"glBindTexture", GLCallKind::Bind},
        {"glBindTextureEXT", GLCallKind::Bind},
        {"glActiveTexture", GLCallKind::Bind},
        {"glUseProgram", GLCallKind::Bind},
        {"glUniformBlockBinding", GLCallKind::State},
        {"glUniform4fv", GLCallKind::Uniform},
        {"glUniform4fvARB", GLCallKind::Uniform},
        {"glProgramUniformMatrix4fv", GLCallKind::Uniform},
        {"glIsEnabled", GLCallKind::Query},
        {"glEnable", GLCallKind::State},
        {"glEnableVertexAttribArray", GLCallKind::State},
        {"glGetUniformLocation", GLCallKind::Query},
        {"glGetError", GLCallKind::Query},
        {"glCheckFramebufferStatus", GLCallKind::Query},
        {"glFramebufferTexture2D", GLCallKind::State},
        {"glMaxShaderCompilerThreadsKHR", GLCallKind::State},
        {"glVertexAttrib4f", GLCallKind::Other},
        {"glDebugMessageInsert", GLCallKind::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GLCallKindKey(ClassifyGLFunction(c.name)), std::string(GLCallKindKey(c.kind))) << c.name;
    EXPECT_TRUE(IsNameLookup("glGetUniformLocation"));
    EXPECT_TRUE(IsNameLookup("glGetAttribLocationARB"));
    EXPECT_TRUE(IsNameLookup("glGetUniformBlockIndex"));
    EXPECT_FALSE(IsNameLookup("glGetUniformfv"));
    EXPECT_FALSE(IsNameLookup("glGetIntegerv"));
}

// The counter starts and stops counting on these texts, so it must take exactly ours: a host's or
// a plug-in's own markers must not start or end a frame.
TEST(FrameMarkers, ReadOnlyTheHostsOwnMarkers) {
    for (unsigned frame : {0u, 30u, 4000000000u}) {
        for (bool begin : {true, false}) {
            const std::string text = FrameMarkerText(begin, frame);
            bool readBegin = !begin;
            unsigned readFrame = frame + 1;
            ASSERT_TRUE(ParseFrameMarker(text.c_str(), -1, readBegin, readFrame)) << text;
            EXPECT_EQ(readBegin, begin) << text;
            EXPECT_EQ(readFrame, frame) << text;
            // The same text given by length, without its terminating zero.
            const std::string longer = text + "xyz";
            ASSERT_TRUE(ParseFrameMarker(longer.c_str(), static_cast<int>(text.size()), readBegin, readFrame)) << text;
        }
    }
    bool begin = false;
    unsigned frame = 0;
    for (const char* other : {"", "plugMain frame", "plugMain frame 3", "plugMain frame 3 started",
                              "plugMain frame 3 begin ", " plugMain frame 3 begin", "plugMain frame -3 begin",
                              "plugMain frame +3 begin", "plugMain frame 03 begin", "plugMain  frame 3 begin",
                              "plugMain frame 3 beginning", "plugMain frame 99999999999 end", "frame 3 begin",
                              "render pass 3 begin"})
        EXPECT_FALSE(ParseFrameMarker(other, -1, begin, frame)) << "'" << other << "'";
    EXPECT_FALSE(ParseFrameMarker("plugMain frame 3 begin", 18, begin, frame));  // cut short by its length
    EXPECT_FALSE(ParseFrameMarker(nullptr, -1, begin, frame));
}

namespace {

const char* kBudget = R"(# a comment
measure 1920x1080 frames 40 frame 30
scene defaults
scene everything Debris=1 Material=Sparks "Caption=two words"   # a comment after a scene

calls        400   1300
queries      150     -
sync-points    0     0
)";

GLFrameStats Stats(std::initializer_list<std::pair<const char*, std::uint64_t>> counts) {
    GLFrameStats s;
    for (const std::string& key : GLCountKeys()) s.counts[key] = 0;
    for (const auto& [key, n] : counts) s.counts[key] = n;
    return s;
}

}  // namespace

TEST(GLBudget, ReadsMeasureScenesAndOneLimitPerScene) {
    GLBudget b;
    std::string error;
    ASSERT_TRUE(ParseGLBudget(kBudget, b, error)) << error;
    EXPECT_EQ(b.width, 1920);
    EXPECT_EQ(b.height, 1080);
    EXPECT_EQ(b.frames, 40);
    EXPECT_EQ(b.frame, 30u);
    ASSERT_EQ(b.scenes.size(), 2u);
    EXPECT_EQ(b.scenes[0].name, "defaults");
    EXPECT_TRUE(b.scenes[0].sets.empty());
    EXPECT_EQ(b.scenes[1].sets, (std::vector<std::string>{"Debris=1", "Material=Sparks", "Caption=two words"}));
    EXPECT_EQ(b.scenes[0].limits, (std::map<std::string, std::uint64_t>{{"calls", 400}, {"queries", 150}, {"sync-points", 0}}));
    EXPECT_EQ(b.scenes[1].limits, (std::map<std::string, std::uint64_t>{{"calls", 1300}, {"sync-points", 0}}));
}

TEST(GLBudget, NamesTheLineOfWhatItCannotRead) {
    struct Case {
        std::string text;
        const char* error;
    };
    const std::string head = "measure 64x36 frames 4 frame 3\nscene a\nscene b\n";
    const Case cases[] = {
        {"scene a\ncalls 1\n", "the file has no 'measure' line"},
        {"measure 64x36 frames 4 frame 3\n", "the file names no scene"},
        {"measure 64x36 frames 4 frame 4\nscene a\n", "line 1: the measured frame must be one of the frames"},
        {"measure 64x36 frames 4\nscene a\n", "line 1: write 'measure WIDTHxHEIGHT frames N frame F'"},
        {"measure 0x36 frames 4 frame 1\nscene a\n", "line 1: write 'measure"},
        {"measure 64x36 frames 4 frame 3\ncalls 1\nscene a\n", "line 2: the scenes come before the limits"},
        {"measure 64x36 frames 4 frame 3\nscene a\ncalls 1\nscene b\n", "line 4: the scenes come before the limits"},
        {"measure 64x36 frames 4 frame 3\nscene a\nscene a\n", "line 3: scene 'a' is named twice"},
        {"measure 64x36 frames 4 frame 3\nscene a Radius\n", "line 2: scene 'a': "},
        {"measure 64x36 frames 4 frame 3\nscene \"a b\n", "line 2: a quote is not closed"},
        {head + "calls 1\n", "line 4: 'calls' needs one limit per scene (2), not 1"},
        {head + "calls 1 2 3\n", "line 4: 'calls' needs one limit per scene (2), not 3"},
        {head + "cals 1 2\n", "line 4: 'cals' is not a count; counts: calls, draws,"},
        {head + "calls 1 -2\n", "line 4: '-2' is not a count"},
        {head + "calls 1 2.5\n", "line 4: '2.5' is not a count"},
        {head + "calls 1 2\ncalls 3 4\n", "line 5: 'calls' is limited twice"},
    };
    for (const Case& c : cases) {
        GLBudget b;
        std::string error;
        EXPECT_FALSE(ParseGLBudget(c.text, b, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\ngave: " << error;
    }
}

// A limit is the most a frame may make: at the limit it holds, one past it fails, and a count the
// scene does not limit never fails.
TEST(GLBudget, FailsOnlyPastALimitAndNamesIt) {
    GLBudget b;
    std::string error;
    ASSERT_TRUE(ParseGLBudget(kBudget, b, error)) << error;
    EXPECT_TRUE(CheckGLBudget(b.scenes[0], Stats({{"calls", 400}, {"queries", 150}, {"draws", 9999}})).empty());
    const auto over = CheckGLBudget(b.scenes[0], Stats({{"calls", 401}, {"queries", 150}, {"sync-points", 1}}));
    EXPECT_EQ(over, (std::vector<std::string>{"calls: 401 calls, the limit is 400",
                                              "sync-points: 1 calls, the limit is 0"}));
    EXPECT_TRUE(CheckGLBudget(b.scenes[1], Stats({{"calls", 1300}, {"queries", 100000}})).empty());
}

TEST(GLStatsTable, ShowsEveryCountWithItsKeyAndMarksWhatIsOver) {
    GLFrameStats s = Stats({{"calls", 377}, {"queries", 142}, {"name-lookups", 74}, {"sync-points", 1}});
    s.frame = 30;
    s.queries = {{"glGetUniformLocation", 74}, {"glGetIntegerv(GL_VIEWPORT)", 8}};
    const std::map<std::string, std::uint64_t> limits = {{"calls", 400}, {"sync-points", 0}};
    const std::string table = FormatGLStatsTable("title", s, &limits);
    for (const std::string& key : GLCountKeys()) EXPECT_NE(table.find(" " + key + " "), std::string::npos) << key;
    EXPECT_NE(table.find("calls                         377       400\n"), std::string::npos) << table;
    EXPECT_NE(table.find("sync-points                     1         0  OVER\n"), std::string::npos) << table;
    EXPECT_NE(table.find("      74  glGetUniformLocation\n"), std::string::npos) << table;
    EXPECT_EQ(table.find("OVER"), table.rfind("OVER")) << table;
}

TEST(GLStatsTable, GroupsEqualNeighbouringFrames) {
    EXPECT_EQ(FormatCallsPerFrame({{0, 900}, {1, 377}, {2, 377}, {3, 377}, {4, 380}}),
              "900 (frame 0), 377 (frames 1-3), 380 (frame 4)");
    // Equal counts of frames that are not neighbours stay apart.
    EXPECT_EQ(FormatCallsPerFrame({{0, 5}, {2, 5}}), "5 (frame 0), 5 (frame 2)");
    EXPECT_EQ(FormatCallsPerFrame({}), "");
}

// The test helpers that guard the host's context must themselves see what they claim to see.
#include "tests/support/GLStateSnapshot.h"
#include "tests/support/GLTestContext.h"

namespace {

TEST(GLStateSnapshot, SeesChangedBindingsAndSwitchesAndLeavesTheActiveUnit) {
    ZEL_REQUIRE_GL();
    glActiveTexture(GL_TEXTURE0);
    const auto before = zeltest::GLStateSnapshot::Capture();
    EXPECT_EQ(zeltest::GLStateSnapshot::Capture().DiffFrom(before), "");

    GLuint tex = 0;
    glGenTextures(1, &tex);
    glActiveTexture(GL_TEXTURE5);
    glBindTexture(GL_TEXTURE_2D, tex);
    glActiveTexture(GL_TEXTURE0);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    glViewport(1, 2, 3, 4);
    glEnable(GL_BLEND);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);

    const auto after = zeltest::GLStateSnapshot::Capture();
    const std::string diff = after.DiffFrom(before);
    EXPECT_NE(diff.find("GL_TEXTURE_BINDING_2D (every unit) unit 5: 0 -> " + std::to_string(tex)),
              std::string::npos)
        << diff;
    EXPECT_NE(diff.find("GL_VIEWPORT"), std::string::npos) << diff;
    EXPECT_NE(diff.find("GL_BLEND: 0 -> 1"), std::string::npos) << diff;
    EXPECT_NE(diff.find("GL_COLOR_WRITEMASK: 1 1 1 1 -> 1 0 1 1"), std::string::npos) << diff;
    EXPECT_EQ(after.Get("GL_VIEWPORT"), (std::vector<GLint>{1, 2, 3, 4}));
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0) << "capturing must leave the active unit as it was";

    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_BLEND);
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    glActiveTexture(GL_TEXTURE5);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(1, &tex);
    EXPECT_GL_STATE_UNCHANGED(before);
}

TEST(CountLiveGLNames, CountsObjectsOfEachKind) {
    ZEL_REQUIRE_GL();
    const zeltest::GLNameCounts before = zeltest::CountLiveGLNames();
    GLuint tex = 0, fbo = 0, buf = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);  // a generated name becomes an object when first bound
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGenBuffers(1, &buf);
    glBindBuffer(GL_ARRAY_BUFFER, buf);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const GLuint program = glCreateProgram();
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);

    const zeltest::GLNameCounts with = zeltest::CountLiveGLNames();
    EXPECT_EQ(with.textures, before.textures + 1);
    EXPECT_EQ(with.framebuffers, before.framebuffers + 1);
    EXPECT_EQ(with.buffers, before.buffers + 1);
    EXPECT_EQ(with.programs, before.programs + 1);
    EXPECT_EQ(with.shaders, before.shaders + 1);
    EXPECT_EQ(with.Total(), before.Total() + 5);

    glDeleteTextures(1, &tex);
    glDeleteFramebuffers(1, &fbo);
    glDeleteBuffers(1, &buf);
    glDeleteProgram(program);
    glDeleteShader(shader);
    EXPECT_EQ(zeltest::CountLiveGLNames(), before);
}

}  // namespace

#include "platform/Platform.h"

namespace {

TEST(PlatformGL, CurrentContextIsTheEglContext) {
    ZEL_REQUIRE_GL();
    EXPECT_EQ(platform::CurrentGLContext(), zeltest::SharedContext()->Handle());
}

}  // namespace

#include <cstring>

#include "tests/support/GLTestContext.h"

// The whole GL suite stands on this: a core 4.1+ context on llvmpipe, with GLEW's entry points.
TEST(GLContext, CoreProfileWithEntryPoints) {
    ZEL_REQUIRE_GL();
    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_GE(major * 10 + minor, 41);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    ASSERT_NE(glCreateProgram, nullptr);
    ZEL_EXPECT_NO_GL_ERROR("context query");
}

// One headless GL context per test binary. GL tests call RequireGL() first: when no context can be
// made the test fails loudly with the reason (a GL test never skips).
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "host/gl/EglContext.h"

namespace zeltest {

// Creates the context on first use and makes it current; nullptr (after a recorded failure) when
// no context can be made.
zelhost::EglContext* SharedContext();

// Use as the first statement of every GL test.
#define ZEL_REQUIRE_GL()                                                                        \
    do {                                                                                         \
        if (!::zeltest::SharedContext()) {                                                      \
            FAIL() << "no OpenGL 4.1 core context: " << ::zeltest::ContextError();               \
        }                                                                                        \
    } while (0)

const std::string& ContextError();

// Expects no pending GL error, naming the step.
#define ZEL_EXPECT_NO_GL_ERROR(step) EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << (step)

}  // namespace zeltest

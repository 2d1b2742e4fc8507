// The host's GL state snapshot and live-name count (host/gl/GLState.h), with the gtest glue:
//
//   const auto before = zeltest::GLStateSnapshot::Capture();
//   plugMain(FF_PROCESS_OPENGL, ...);
//   EXPECT_GL_STATE_UNCHANGED(before);
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "host/gl/GLState.h"

namespace zeltest {
using zelhost::CountLiveGLNames;
using zelhost::GLNameCounts;
using zelhost::GLStateSnapshot;
using zelhost::NewestGLName;
}  // namespace zeltest

namespace zelhost {
// gtest printing for EXPECT_EQ on counts.
void PrintTo(const GLNameCounts& counts, std::ostream* os);
}  // namespace zelhost

#define EXPECT_GL_STATE_UNCHANGED(before)                                                           \
    do {                                                                                            \
        const std::string zelGlStateDiff_ = ::zeltest::GLStateSnapshot::Capture().DiffFrom(before); \
        EXPECT_TRUE(zelGlStateDiff_.empty()) << "GL state changed:\n" << zelGlStateDiff_;           \
    } while (0)

#include <algorithm>
// The test helpers that guard the host's context must themselves see what they claim to see.
#include <functional>
#include <string>
#include <vector>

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

// Each entry a plug-in really changes and a host relies on: set it away from the default, and the
// snapshot must name it; put it back, and the snapshot must be clean again.
TEST(GLStateSnapshot, SeesEveryStateAPluginMayLeaveChanged) {
    ZEL_REQUIRE_GL();
    GLuint tex1d = 0, sampler = 0, texBuffer = 0;
    glGenTextures(1, &tex1d);
    glGenSamplers(1, &sampler);
    glGenTextures(1, &texBuffer);
    // The masks' defaults are "all ones" as this context's stencil depth counts them.
    GLint backValueMask = 0, backWriteMask = 0;
    glGetIntegerv(GL_STENCIL_BACK_VALUE_MASK, &backValueMask);
    glGetIntegerv(GL_STENCIL_BACK_WRITEMASK, &backWriteMask);
    const GLuint valueMask = static_cast<GLuint>(backValueMask),
                 writeMask = static_cast<GLuint>(backWriteMask);
    struct Case {
        const char* expect;  // what the difference must say
        std::function<void()> change, restore;
    };
    const std::vector<Case> cases = {
        {"GL_RASTERIZER_DISCARD: 0 -> 1", [] { glEnable(GL_RASTERIZER_DISCARD); },
         [] { glDisable(GL_RASTERIZER_DISCARD); }},
        {"GL_SCISSOR_BOX: ", [] { glScissor(3, 4, 5, 6); }, [] {}},
        {"GL_STENCIL_BACK_FUNC: GL_ALWAYS -> GL_LESS",
         [&] { glStencilFuncSeparate(GL_BACK, GL_LESS, 0, valueMask); },
         [&] { glStencilFuncSeparate(GL_BACK, GL_ALWAYS, 0, valueMask); }},
        {"GL_STENCIL_PASS_DEPTH_PASS: GL_KEEP -> GL_INCR",
         [] { glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR); },
         [] { glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_KEEP); }},
        {"GL_STENCIL_BACK_WRITEMASK: ", [] { glStencilMaskSeparate(GL_BACK, 0x3); },
         [&] { glStencilMaskSeparate(GL_BACK, writeMask); }},
        {"GL_BLEND_COLOR: 0 0 0 0 -> 0.5 0 0 1", [] { glBlendColor(0.5f, 0, 0, 1); },
         [] { glBlendColor(0, 0, 0, 0); }},
        {"GL_BLEND_EQUATION_ALPHA: GL_FUNC_ADD -> GL_MAX",
         [] { glBlendEquationSeparate(GL_FUNC_ADD, GL_MAX); },
         [] { glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD); }},
        {"GL_BLEND_DST_ALPHA: GL_ZERO -> GL_ONE",
         [] { glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ONE); },
         [] { glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO); }},
        {"GL_COLOR_CLEAR_VALUE: 0 0 0 0 -> 0.25 0.5 0.75 1", [] { glClearColor(0.25f, 0.5f, 0.75f, 1); },
         [] { glClearColor(0, 0, 0, 0); }},
        {"GL_DEPTH_CLEAR_VALUE: 1 -> 0.5", [] { glClearDepth(0.5); }, [] { glClearDepth(1.0); }},
        {"GL_STENCIL_CLEAR_VALUE: 0 -> 7", [] { glClearStencil(7); }, [] { glClearStencil(0); }},
        {"GL_UNPACK_ROW_LENGTH: 0 -> 17", [] { glPixelStorei(GL_UNPACK_ROW_LENGTH, 17); },
         [] { glPixelStorei(GL_UNPACK_ROW_LENGTH, 0); }},
        {"GL_PACK_SKIP_ROWS: 0 -> 2", [] { glPixelStorei(GL_PACK_SKIP_ROWS, 2); },
         [] { glPixelStorei(GL_PACK_SKIP_ROWS, 0); }},
        {"GL_UNPACK_SWAP_BYTES: 0 -> 1", [] { glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_TRUE); },
         [] { glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE); }},
        {"GL_CULL_FACE_MODE: GL_BACK -> GL_FRONT", [] { glCullFace(GL_FRONT); }, [] { glCullFace(GL_BACK); }},
        {"GL_FRONT_FACE: GL_CCW -> GL_CW", [] { glFrontFace(GL_CW); }, [] { glFrontFace(GL_CCW); }},
        {"GL_POLYGON_MODE: GL_FILL", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); },
         [] { glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); }},
        // Enums read by name, texture units as GL_TEXTUREn.
        {"GL_ACTIVE_TEXTURE: GL_TEXTURE0 -> GL_TEXTURE5", [] { glActiveTexture(GL_TEXTURE5); },
         [] { glActiveTexture(GL_TEXTURE0); }},
        {"GL_DEPTH_FUNC: GL_LESS -> GL_GREATER", [] { glDepthFunc(GL_GREATER); },
         [] { glDepthFunc(GL_LESS); }},
        {"GL_PRIMITIVE_RESTART: 0 -> 1", [] { glEnable(GL_PRIMITIVE_RESTART); },
         [] { glDisable(GL_PRIMITIVE_RESTART); }},
        {"GL_PROGRAM_POINT_SIZE: 0 -> 1", [] { glEnable(GL_PROGRAM_POINT_SIZE); },
         [] { glDisable(GL_PROGRAM_POINT_SIZE); }},
        {"GL_TEXTURE_BINDING_1D (every unit) unit 3: 0 -> ",
         [&] {
             glActiveTexture(GL_TEXTURE3);
             glBindTexture(GL_TEXTURE_1D, tex1d);
             glActiveTexture(GL_TEXTURE0);
         },
         [] {
             glActiveTexture(GL_TEXTURE3);
             glBindTexture(GL_TEXTURE_1D, 0);
             glActiveTexture(GL_TEXTURE0);
         }},
        {"GL_TEXTURE_BINDING_BUFFER (every unit) unit 1: 0 -> ",
         [&] {
             glActiveTexture(GL_TEXTURE1);
             glBindTexture(GL_TEXTURE_BUFFER, texBuffer);
             glActiveTexture(GL_TEXTURE0);
         },
         [] {
             glActiveTexture(GL_TEXTURE1);
             glBindTexture(GL_TEXTURE_BUFFER, 0);
             glActiveTexture(GL_TEXTURE0);
         }},
        {"GL_SAMPLER_BINDING (every unit) unit 2: 0 -> ", [&] { glBindSampler(2, sampler); },
         [] { glBindSampler(2, 0); }},
    };
    GLint scissor[4];
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    const auto before = zeltest::GLStateSnapshot::Capture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect);
        c.change();
        ZEL_EXPECT_NO_GL_ERROR(c.expect);
        const std::string diff = zeltest::GLStateSnapshot::Capture().DiffFrom(before);
        EXPECT_NE(diff.find(c.expect), std::string::npos) << diff;
        EXPECT_EQ(diff.find('\n'), diff.size() - 1) << "only the one entry changed:\n" << diff;
        c.restore();
        glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
        EXPECT_GL_STATE_UNCHANGED(before);
    }
    glDeleteTextures(1, &tex1d);
    glDeleteTextures(1, &texBuffer);
    glDeleteSamplers(1, &sampler);
}

TEST(CountLiveGLNames, CountsObjectsOfEachKind) {
    ZEL_REQUIRE_GL();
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
    // Names count up over a process's life (programs and shaders share one range), so the walk must
    // reach the names just made, however many earlier tests in this process made before them: the
    // newest name given out says how far.
    const GLuint top = std::max(zeltest::NewestGLName(), GLuint{4096});
    EXPECT_GE(zeltest::NewestGLName(), std::max({tex, fbo, buf, program, shader}));

    const zeltest::GLNameCounts with = zeltest::CountLiveGLNames(top);
    glDeleteTextures(1, &tex);
    glDeleteFramebuffers(1, &fbo);
    glDeleteBuffers(1, &buf);
    glDeleteProgram(program);
    glDeleteShader(shader);
    const zeltest::GLNameCounts without = zeltest::CountLiveGLNames(top);

    EXPECT_EQ(with.textures, without.textures + 1);
    EXPECT_EQ(with.framebuffers, without.framebuffers + 1);
    EXPECT_EQ(with.buffers, without.buffers + 1);
    EXPECT_EQ(with.programs, without.programs + 1);
    EXPECT_EQ(with.shaders, without.shaders + 1);
    EXPECT_EQ(with.Total(), without.Total() + 5);
}

}  // namespace

#include "platform/Platform.h"

namespace {

TEST(PlatformGL, CurrentContextIsTheEglContext) {
    ZEL_REQUIRE_GL();
    EXPECT_EQ(platform::CurrentGLContext(), zeltest::SharedContext()->Handle());
}

}  // namespace

// The GL helpers every pass stands on: compile/link all-or-nothing, the screen quad's layout, and
// guards that hand back the previous binding rather than 0.
#include <cmath>
#include <string>
#include <vector>

#include "ffgl/FFGLExtensions.h"
#include "tests/support/GLTestContext.h"

using namespace ffglex;

namespace {
const char* kVS = R"(#version 410 core
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;
void main() { gl_Position = vPosition; uv = vUV; })";

const char* kFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform float gain;
void main() { fragColor = vec4(uv * gain, 0.25, 1.0); })";
}  // namespace

TEST(FFGLShader, FailedCompileAndLinkLeaveNoObjects) {
    ZEL_REQUIRE_GL();
    const long live = GLObjects::LiveCount();
    FFGLShader bad;
    EXPECT_FALSE(bad.Compile(kVS, "#version 410 core\nvoid main() { undefined_call(); }"));
    EXPECT_FALSE(bad.IsReady());
    EXPECT_NE(bad.LastError().find("fragment"), std::string::npos) << bad.LastError();
    // A declared but never defined function compiles and fails only at link time.
    EXPECT_FALSE(bad.Compile(kVS, "#version 410 core\nout vec4 c; vec4 f(); void main() { c = f(); }"));
    EXPECT_NE(bad.LastError().find("link"), std::string::npos) << bad.LastError();
    EXPECT_EQ(GLObjects::LiveCount(), live);

    FFGLShader good;
    ASSERT_TRUE(good.Compile(kVS, kFS)) << good.LastError();
    EXPECT_EQ(GLObjects::LiveCount(), live + 1);  // the program only; stages are deleted after linking
    good.FreeGLResources();
    good.FreeGLResources();
    EXPECT_EQ(GLObjects::LiveCount(), live);
    ZEL_EXPECT_NO_GL_ERROR("compile cycle");
}

// The program keeps each uniform's location and last value so that a value it holds is not sent
// again; a new link (a new program, or the same text compiled again, which may even get the same GL
// name back) starts from the language's zeros, so nothing known of the old one may stand.
TEST(FFGLShader, UniformValuesAreSentAgainAfterEveryLink) {
    ZEL_REQUIRE_GL();
    const auto read = [](const FFGLShader& p) {
        GLfloat v = -1.0f;
        glGetUniformfv(p.GetGLID(), p.FindUniform("gain"), &v);
        return v;
    };
    FFGLShader p;
    for (const char* how : {"first link", "compiled again", "freed and compiled again"}) {
        SCOPED_TRACE(how);
        if (std::string(how) == "freed and compiled again") p.FreeGLResources();
        ASSERT_TRUE(p.Compile(kVS, kFS)) << p.LastError();
        EXPECT_EQ(read(p), 0.0f) << "a fresh link holds zero";
        glUseProgram(p.GetGLID());
        p.Set("gain", 3.0f);
        p.Set("gain", 3.0f);
        EXPECT_EQ(read(p), 3.0f);
        p.Set("gain", -0.0f);
        EXPECT_TRUE(std::signbit(read(p))) << "-0 is a value of its own";
        p.Set("gain", 3.0f);
        EXPECT_EQ(read(p), 3.0f);
        glUseProgram(0);
    }
    // Another program at the same locations is another program's business.
    FFGLShader other;
    ASSERT_TRUE(other.Compile(kVS, kFS)) << other.LastError();
    ASSERT_EQ(other.FindUniform("gain"), p.FindUniform("gain"));
    glUseProgram(other.GetGLID());
    other.Set("gain", 7.0f);
    glUseProgram(0);
    EXPECT_EQ(read(p), 3.0f);
    EXPECT_EQ(read(other), 7.0f);
    p.FreeGLResources();
    other.FreeGLResources();
    ZEL_EXPECT_NO_GL_ERROR("uniform cache");
}

TEST(FFGLScreenQuad, CoversTheViewportWithBottomLeftUV) {
    ZEL_REQUIRE_GL();
    const int W = 8, H = 4;
    GLuint tex = GLObjects::GenTexture();
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, W, H, 0, GL_RGBA, GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    GLuint fbo = GLObjects::GenFramebuffer();
    FFGLShader shader;
    FFGLScreenQuad quad;
    ASSERT_TRUE(shader.Compile(kVS, kFS)) << shader.LastError();
    ASSERT_TRUE(quad.Initialise());
    {
        ScopedFBOBinding fboGuard(fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        ScopedViewport vp(0, 0, W, H);
        ScopedShaderBinding bind(shader.GetGLID());
        shader.Set("gain", 2.0f);
        shader.Set("notInTheProgram", 1.0f);  // ignored, no GL error
        quad.Draw();
        std::vector<float> px(W * H * 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_FLOAT, px.data());
        // Texel centres: uv = ((x + 0.5) / W, (y + 0.5) / H), row 0 at the bottom.
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const float* p = &px[(y * W + x) * 4];
                EXPECT_NEAR(p[0], 2.0f * (x + 0.5f) / W, 1e-4f) << x << "," << y;
                EXPECT_NEAR(p[1], 2.0f * (y + 0.5f) / H, 1e-4f) << x << "," << y;
                EXPECT_FLOAT_EQ(p[2], 0.25f);
                EXPECT_FLOAT_EQ(p[3], 1.0f);
            }
        }
    }
    quad.Release();
    quad.Release();
    shader.FreeGLResources();
    GLObjects::DeleteFramebuffer(fbo);
    GLObjects::DeleteTexture(tex);
    ZEL_EXPECT_NO_GL_ERROR("quad draw");
}

TEST(ScopedGuards, RestoreThePreviousBindingsNotZero) {
    ZEL_REQUIRE_GL();
    GLuint outer = GLObjects::GenFramebuffer(), inner = GLObjects::GenFramebuffer();
    GLuint texA = GLObjects::GenTexture(), texB = GLObjects::GenTexture();
    FFGLShader a, b;
    ASSERT_TRUE(a.Compile(kVS, kFS));
    ASSERT_TRUE(b.Compile(kVS, kFS));

    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, outer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glViewport(3, 4, 50, 60);
    glUseProgram(a.GetGLID());
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, texA);
    {
        ScopedFBOBinding f(inner);
        ScopedViewport v(0, 0, 7, 7);
        ScopedShaderBinding s(b.GetGLID());
        ScopedSamplerActivation u(5);
        Scoped2DTextureBinding t(texB);
        GLint value = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &value);
        EXPECT_EQ(static_cast<GLuint>(value), inner);
    }
    GLint draw = 0, read = 0, vp[4], prog = 0, unit = 0, tex5 = 0, tex2 = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_VIEWPORT, vp);
    glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex2);
    glActiveTexture(GL_TEXTURE5);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex5);
    EXPECT_EQ(static_cast<GLuint>(draw), outer);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(vp[0], 3);
    EXPECT_EQ(vp[1], 4);
    EXPECT_EQ(vp[2], 50);
    EXPECT_EQ(vp[3], 60);
    EXPECT_EQ(static_cast<GLuint>(prog), a.GetGLID());
    EXPECT_EQ(unit, GL_TEXTURE2);
    EXPECT_EQ(static_cast<GLuint>(tex2), texA);
    EXPECT_EQ(tex5, 0);  // the texture guard restored unit 5's own previous binding

    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    a.FreeGLResources();
    b.FreeGLResources();
    GLObjects::DeleteFramebuffer(outer);
    GLObjects::DeleteFramebuffer(inner);
    GLObjects::DeleteTexture(texA);
    GLObjects::DeleteTexture(texB);
    ZEL_EXPECT_NO_GL_ERROR("guards");
}

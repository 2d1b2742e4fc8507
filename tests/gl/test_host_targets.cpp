// The host's own GL objects: input upload orientation and the used-part record, framebuffer
// read-back orientation, and that both hand the context back with nothing bound.
#include <gtest/gtest.h>

#include "host/driver/HostTargets.h"
#include "tests/support/GLTestContext.h"

using namespace zelhost;

namespace {

// Top row red, bottom row blue, a 3x2 image (odd width checks the unpack alignment).
Image TopRedBottomBlue() {
    Image im(3, 2);
    for (int x = 0; x < 3; ++x) {
        std::uint8_t* t = im.At(x, 0);
        t[0] = 255;
        t[3] = 255;
        std::uint8_t* b = im.At(x, 1);
        b[2] = 255;
        b[3] = 255;
    }
    return im;
}

// Texel (x, y) of level 0 of a texture, GL order (row 0 at the bottom), through a read FBO.
void ReadTexel(GLuint tex, int x, int y, std::uint8_t out[4]) {
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
}

GLint Bound(GLenum what) {
    GLint v = -1;
    glGetIntegerv(what, &v);
    return v;
}

}  // namespace

TEST(HostInputTexture, UploadIsBottomUpWithTheUsedPartRecorded) {
    ZEL_REQUIRE_GL();
    struct Case {
        bool pad;
        FFUInt32 hw, hh;
    };
    for (const Case c : {Case{false, 3, 2}, Case{true, 4, 2}}) {
        InputTexture tex(c.pad);
        ASSERT_TRUE(tex.Upload(TopRedBottomBlue()));
        const FFGLTexture& r = tex.Record();
        EXPECT_EQ(r.Width, 3u);
        EXPECT_EQ(r.Height, 2u);
        EXPECT_EQ(r.HardwareWidth, c.hw);
        EXPECT_EQ(r.HardwareHeight, c.hh);
        std::uint8_t px[4];
        ReadTexel(r.Handle, 0, 0, px);  // GL bottom row = the image's bottom row
        EXPECT_EQ(px[2], 255) << "pad=" << c.pad;
        EXPECT_EQ(px[0], 0);
        ReadTexel(r.Handle, 2, 1, px);
        EXPECT_EQ(px[0], 255) << "top row red, pad=" << c.pad;
        if (c.pad) {
            ReadTexel(r.Handle, 3, 1, px);
            EXPECT_EQ(px[3], 0) << "padding is transparent";
        }
        EXPECT_EQ(Bound(GL_TEXTURE_BINDING_2D), 0);
        EXPECT_EQ(Bound(GL_UNPACK_ALIGNMENT), 4);
        tex.Release();
        tex.Release();
        EXPECT_FALSE(tex.Valid());
        ZEL_EXPECT_NO_GL_ERROR("upload and release");
    }
}

TEST(HostInputTexture, SizeChangeReallocates) {
    ZEL_REQUIRE_GL();
    InputTexture tex(true);
    ASSERT_TRUE(tex.Upload(Image(5, 3)));
    EXPECT_EQ(tex.Record().HardwareWidth, 8u);
    EXPECT_EQ(tex.Record().HardwareHeight, 4u);
    ASSERT_TRUE(tex.Upload(Image(20, 3)));
    EXPECT_EQ(tex.Record().Width, 20u);
    EXPECT_EQ(tex.Record().HardwareWidth, 32u);
    EXPECT_FALSE(tex.Upload(Image()));
    tex.Release();
    EXPECT_EQ(NextPowerOfTwo(1), 1);
    EXPECT_EQ(NextPowerOfTwo(720), 1024);
    EXPECT_EQ(NextPowerOfTwo(1024), 1024);
}

TEST(HostFramebuffer, BindsWithViewportAndReadsBackTopDown) {
    ZEL_REQUIRE_GL();
    HostFramebuffer fb;
    ASSERT_TRUE(fb.Create(6, 4));
    fb.BindAndClear();
    EXPECT_EQ(Bound(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(fb.Fbo()));
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 6);
    EXPECT_EQ(vp[3], 4);
    // Paint the GL top row (y = 3) green.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 3, 6, 1);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    fb.Unbind();
    const Image im = fb.Read();
    ASSERT_EQ(im.width, 6);
    ASSERT_EQ(im.height, 4);
    EXPECT_EQ(im.At(0, 0)[1], 255) << "GL top row is the file's first row";
    EXPECT_EQ(im.At(0, 0)[3], 255);
    EXPECT_EQ(im.At(5, 3)[3], 0) << "cleared to transparent black";
    EXPECT_EQ(Bound(GL_READ_FRAMEBUFFER_BINDING), 0);
    fb.Release();
    fb.Release();
    ZEL_EXPECT_NO_GL_ERROR("framebuffer");
}

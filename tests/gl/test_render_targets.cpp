// Render targets and the shared pool on a real context: all-or-nothing creation, nothing left
// behind by release, one pass writing several targets at once, and the pool's reference counting
// per size and per GL context.
#include <string>
#include <vector>

#include "ffgl/FFGLExtensions.h"
#include "framework/gpu/RenderTarget.h"
#include "framework/gpu/SharedTargetPool.h"
#include "platform/Platform.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/PassHarness.h"

using ffglex::GLObjects::LiveCount;
using namespace framework;

namespace {

GLint TexParam(GLuint texture, GLenum name) {
    ffglex::Scoped2DTextureBinding bind(texture);
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &v);
    return v;
}

GLint LevelParam(GLuint texture, GLenum name) {
    ffglex::Scoped2DTextureBinding bind(texture);
    GLint v = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &v);
    return v;
}

}  // namespace

TEST(RenderTarget, CreatesEachFormatAndReleasesEverything) {
    ZEL_REQUIRE_GL();
    const long live = LiveCount();
    for (GLenum format : {GLenum(GL_RGBA8), GLenum(GL_RGBA16F), GLenum(GL_RGBA32F)}) {
        RenderTarget t;
        ASSERT_TRUE(t.Create(37, 11, format)) << format;
        EXPECT_EQ(LiveCount(), live + 2);
        EXPECT_TRUE(t.Exists());
        EXPECT_EQ(t.width, 37);
        EXPECT_EQ(t.height, 11);
        EXPECT_EQ(t.internalFormat, format);
        EXPECT_EQ(LevelParam(t.texture, GL_TEXTURE_INTERNAL_FORMAT), static_cast<GLint>(format));
        EXPECT_EQ(LevelParam(t.texture, GL_TEXTURE_WIDTH), 37);
        EXPECT_EQ(TexParam(t.texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        EXPECT_EQ(TexParam(t.texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(TexParam(t.texture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(TexParam(t.texture, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
        {
            ffglex::ScopedFBOBinding bind(t.framebuffer);
            EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        }
        // Re-creating releases the old objects first.
        ASSERT_TRUE(t.Create(8, 8, format));
        EXPECT_EQ(LiveCount(), live + 2);
        t.Release();
        t.Release();
        EXPECT_FALSE(t.Exists());
        EXPECT_EQ(t.width, 0);
        EXPECT_EQ(LiveCount(), live);
    }
    ZEL_EXPECT_NO_GL_ERROR("create/release");
}

TEST(RenderTarget, FailedCreateLeavesNothingAndRestoresBindings) {
    ZEL_REQUIRE_GL();
    const long live = LiveCount();
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    RenderTarget t;
    ASSERT_TRUE(t.Create(4, 4, GL_RGBA8));
    struct Case {
        int w, h;
        GLenum format;
    } const bad[] = {{0, 4, GL_RGBA8}, {4, -1, GL_RGBA16F}, {maxSize + 1, 4, GL_RGBA32F}, {4, 4, GL_RGB8}};
    for (const Case& c : bad) {
        EXPECT_FALSE(t.Create(c.w, c.h, c.format)) << c.w << "x" << c.h;
        EXPECT_FALSE(t.Exists());
        EXPECT_EQ(t.texture, 0u);
        EXPECT_EQ(LiveCount(), live);
    }
    ZEL_EXPECT_NO_GL_ERROR("refused sizes raise no GL error");

    // Creation and clearing hand back the caller's bindings and clear colour.
    GLuint hostFbo = ffglex::GLObjects::GenFramebuffer(), hostTex = ffglex::GLObjects::GenTexture();
    glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, hostTex);
    glClearColor(0.1f, 0.2f, 0.3f, 0.4f);
    ASSERT_TRUE(t.Create(4, 4, GL_RGBA32F));
    ClearTarget(t, 0.5f, 0.25f, 0.0f, 1.0f);
    GLint fbo = 0, tex = 0, unit = 0;
    GLfloat clear[4] = {};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(static_cast<GLuint>(fbo), hostFbo);
    EXPECT_EQ(static_cast<GLuint>(tex), hostTex);
    EXPECT_EQ(unit, GL_TEXTURE3);
    EXPECT_FLOAT_EQ(clear[2], 0.3f);
    std::vector<float> px(4 * 4 * 4);
    {
        ffglex::ScopedFBOBinding bind(t.framebuffer);
        glReadPixels(0, 0, 4, 4, GL_RGBA, GL_FLOAT, px.data());
    }
    EXPECT_FLOAT_EQ(px[0], 0.5f);
    EXPECT_FLOAT_EQ(px[60 + 1], 0.25f);
    EXPECT_FLOAT_EQ(px[60 + 3], 1.0f);

    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(0, 0, 0, 0);
    ffglex::GLObjects::DeleteFramebuffer(hostFbo);
    ffglex::GLObjects::DeleteTexture(hostTex);
    t.Release();
    EXPECT_EQ(LiveCount(), live);
}

TEST(RenderTarget, PairSwapsAndReleasesBoth) {
    ZEL_REQUIRE_GL();
    const long live = LiveCount();
    TargetPair pair;
    ASSERT_TRUE(pair.Create(5, 3, GL_RGBA16F));
    EXPECT_TRUE(pair.BothExist());
    const GLuint first = pair[0].texture, second = pair[1].texture;
    EXPECT_EQ(pair.Current().texture, first);
    EXPECT_EQ(pair.Other().texture, second);
    pair.Swap();  // a pass wrote Other(): it is now the newest
    EXPECT_EQ(pair.Newest().texture, second);
    EXPECT_EQ(pair.Other().texture, first);
    pair.Release();
    pair.Release();
    EXPECT_FALSE(pair[0].Exists());
    EXPECT_FALSE(pair[1].Exists());
    EXPECT_EQ(LiveCount(), live);
}

// One pass, several outputs: output k of the program lands in the k-th target given, whatever the
// number of targets; the framebuffer is the only object the multi-target owns, so releasing it
// leaves the targets and their pictures, and re-creating it replaces its framebuffer.
TEST(MultiTarget, EachOutputLandsInItsOwnTargetAndTheTargetsOutliveIt) {
    ZEL_REQUIRE_GL();
    const long live = LiveCount();
    RenderTarget t[4];
    for (RenderTarget& target : t) ASSERT_TRUE(target.Create(6, 2, GL_RGBA32F));
    // Output k writes (k + 1) / 8 in red and the pixel's column in green.
    zeltest::PassRunner writer;
    ASSERT_TRUE(writer.Compile(R"(#version 410 core
in vec2 uv;
layout(location = 0) out vec4 o0;
layout(location = 1) out vec4 o1;
layout(location = 2) out vec4 o2;
layout(location = 3) out vec4 o3;
void main()
{
    float x = floor(gl_FragCoord.x);
    o0 = vec4(0.125, x, 0.0, 1.0);
    o1 = vec4(0.25, x, 0.0, 1.0);
    o2 = vec4(0.375, x, 0.0, 1.0);
    o3 = vec4(0.5, x, 0.0, 1.0);
}
)")) << writer.Error();
    const long withTargets = LiveCount();
    struct Case {
        const char* label;
        std::vector<int> order;  // which target is given as output k
    };
    const Case cases[] = {{"four in order", {0, 1, 2, 3}}, {"four reordered", {2, 0, 3, 1}}, {"two", {3, 1}}};
    for (const Case& c : cases) {
        for (RenderTarget& target : t) ClearTarget(target, 0.0f, 0.0f, 0.0f, 0.0f);
        MultiTarget out;
        const bool created = c.order.size() == 4
                                 ? out.Create(t[c.order[0]], t[c.order[1]], t[c.order[2]], t[c.order[3]])
                                 : out.Create(t[c.order[0]], t[c.order[1]]);
        ASSERT_TRUE(created) << c.label;
        EXPECT_EQ(LiveCount(), withTargets + 1) << c.label << ": one framebuffer";
        EXPECT_EQ(out.Outputs(), static_cast<int>(c.order.size())) << c.label;
        EXPECT_EQ(out.View().texture, t[c.order[0]].texture) << c.label;
        EXPECT_EQ(out.View().width, 6);
        EXPECT_EQ(out.View().height, 2);
        writer.Run(out.View(), {}, {});
        for (int k = 0; k < 4; ++k) {
            int output = -1;
            for (size_t n = 0; n < c.order.size(); ++n)
                if (c.order[n] == k) output = static_cast<int>(n);
            const std::vector<float> px = zeltest::ReadTarget(t[k]);
            for (int x = 0; x < 6; ++x) {
                const float* o = &px[(6 + x) * 4];  // the second row
                const std::string where = std::string(c.label) + ", target " + std::to_string(k);
                if (output < 0) {
                    EXPECT_EQ(o[3], 0.0f) << where << " is no output but was written";
                } else {
                    EXPECT_EQ(o[0], 0.125f * (output + 1)) << where;
                    EXPECT_EQ(o[1], static_cast<float>(x)) << where;
                }
            }
        }
        // Re-creating swaps the framebuffer; releasing leaves the borrowed targets and pictures.
        ASSERT_TRUE(out.Create(t[0], t[1]));
        EXPECT_EQ(LiveCount(), withTargets + 1) << c.label;
        out.Release();
        out.Release();
        EXPECT_FALSE(out.Exists());
        EXPECT_EQ(out.Outputs(), 0);
        EXPECT_EQ(LiveCount(), withTargets) << c.label;
        for (const RenderTarget& target : t) EXPECT_TRUE(target.Exists());
        EXPECT_EQ(zeltest::ReadTarget(t[c.order[0]])[0], 0.125f) << c.label << ": the picture stays";
    }
    writer.Release();
    for (RenderTarget& target : t) target.Release();
    EXPECT_EQ(LiveCount(), live);
    ZEL_EXPECT_NO_GL_ERROR("multi-target");
}

// Targets that cannot be drawn into together are refused with nothing made and the caller's
// framebuffer binding kept.
TEST(MultiTarget, RefusesMissingOrUnequalTargets) {
    ZEL_REQUIRE_GL();
    RenderTarget a, b, small, missing;
    ASSERT_TRUE(a.Create(8, 4, GL_RGBA8));
    ASSERT_TRUE(b.Create(8, 4, GL_RGBA16F));
    ASSERT_TRUE(small.Create(8, 3, GL_RGBA8));
    GLuint hostFbo = ffglex::GLObjects::GenFramebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);
    const long live = LiveCount();
    struct Case {
        const char* label;
        const RenderTarget *first, *second;
    } const cases[] = {{"second missing", &a, &missing},
                       {"first missing", &missing, &b},
                       {"heights differ", &a, &small},
                       {"heights differ, smaller first", &small, &b}};
    for (const Case& c : cases) {
        MultiTarget out;
        EXPECT_FALSE(out.Create(*c.first, *c.second)) << c.label;
        EXPECT_FALSE(out.Exists()) << c.label;
        EXPECT_EQ(LiveCount(), live) << c.label;
    }
    // A refusal also drops what the multi-target held before.
    MultiTarget held;
    ASSERT_TRUE(held.Create(a, b));
    EXPECT_FALSE(held.Create(a, small));
    EXPECT_FALSE(held.Exists());
    EXPECT_EQ(LiveCount(), live);
    GLint fbo = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    EXPECT_EQ(static_cast<GLuint>(fbo), hostFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ffglex::GLObjects::DeleteFramebuffer(hostFbo);
    for (RenderTarget* t : {&a, &b, &small}) t->Release();
    ZEL_EXPECT_NO_GL_ERROR("refused multi-targets");
}

TEST(SharedTargetPool, SharesOneEntryPerSizeAndContext) {
    ZEL_REQUIRE_GL();
    const long live = LiveCount();
    const size_t entries = SharedTargetEntryCount();
    SharedTargetSlot a, b;
    ASSERT_TRUE(AcquireSharedTarget(a, 64, 36));
    ASSERT_TRUE(AcquireSharedTarget(b, 64, 36));
    EXPECT_EQ(a.Target(), b.Target());
    EXPECT_EQ(SharedTargetEntryCount(), entries + 1);
    EXPECT_EQ(SharedTargetRefCount(a), 2);
    EXPECT_EQ(a.Target()->internalFormat, static_cast<GLenum>(GL_RGBA8));
    EXPECT_EQ(LiveCount(), live + 2);

    // The same size again keeps the reference.
    ASSERT_TRUE(AcquireSharedTarget(a, 64, 36));
    EXPECT_EQ(SharedTargetRefCount(a), 2);

    // Releasing one keeps the target alive for the other.
    ReleaseSharedTarget(a);
    EXPECT_TRUE(a.Empty());
    EXPECT_EQ(SharedTargetRefCount(b), 1);
    EXPECT_TRUE(b.Target()->Exists());
    EXPECT_EQ(LiveCount(), live + 2);

    // A new size drops the old reference first: the lone user's old target is deleted.
    ASSERT_TRUE(AcquireSharedTarget(b, 32, 18));
    EXPECT_EQ(b.Target()->width, 32);
    EXPECT_EQ(SharedTargetEntryCount(), entries + 1);
    EXPECT_EQ(LiveCount(), live + 2);

    // A size that cannot be made leaves the slot empty and nothing behind.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    EXPECT_FALSE(AcquireSharedTarget(b, maxSize + 1, 4));
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(SharedTargetEntryCount(), entries);
    EXPECT_EQ(LiveCount(), live);

    ReleaseSharedTarget(b);  // empty: harmless
    ReleaseSharedTarget(a);
    EXPECT_EQ(SharedTargetEntryCount(), entries);
    EXPECT_EQ(LiveCount(), live);
    ZEL_EXPECT_NO_GL_ERROR("pool");
}

TEST(SharedTargetPool, TwoContextsOfOneSizeGetTwoEntries) {
    ZEL_REQUIRE_GL();
    zelhost::EglContext* shared = zeltest::SharedContext();
    const size_t entries = SharedTargetEntryCount();
    SharedTargetSlot first, second;
    ASSERT_TRUE(AcquireSharedTarget(first, 48, 27));
    const void* firstContext = platform::CurrentGLContext();

    zelhost::EglContext other;
    ASSERT_TRUE(other.Create(4, 1)) << other.Error();
    ASSERT_TRUE(other.IsCurrent());
    EXPECT_NE(platform::CurrentGLContext(), firstContext);
    ASSERT_TRUE(AcquireSharedTarget(second, 48, 27));
    EXPECT_NE(first.entry, second.entry);
    EXPECT_EQ(SharedTargetRefCount(first), 1);
    EXPECT_EQ(SharedTargetRefCount(second), 1);
    EXPECT_EQ(SharedTargetEntryCount(), entries + 2);
    // Each entry is released with its own context current.
    ReleaseSharedTarget(second);
    other.Destroy();

    ASSERT_TRUE(shared->MakeCurrent());
    EXPECT_EQ(SharedTargetEntryCount(), entries + 1);
    ReleaseSharedTarget(first);
    EXPECT_EQ(SharedTargetEntryCount(), entries);
    ZEL_EXPECT_NO_GL_ERROR("two contexts");
}

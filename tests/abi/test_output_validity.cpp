// What a float host receives is valid premultiplied colour: no NaN or infinity, alpha within 0..1,
// no colour channel below 0 or above alpha. An 8-bit host clamps an overshoot away; an RGBA32F host
// composites it as it comes, so these frames are drawn into a float target.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/driver/ParamValues.h"
#include "host/driver/FFGLHost.h"
#include "tests/support/GLStateSnapshot.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/TestTarget.h"

namespace {

// Pixels that break premultiplied validity; the first one found, for the message.
struct Validity {
    int invalid = 0;
    std::string first;
};

Validity Check(const std::vector<float>& px, int width) {
    Validity v;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        const float a = px[i + 3];
        bool bad = !std::isfinite(a) || a < 0.0f || a > 1.0f;
        for (int c = 0; c < 3; ++c) {
            const float x = px[i + c];
            if (!std::isfinite(x) || x < 0.0f || x > a) bad = true;
        }
        if (bad && v.invalid++ == 0) {
            char text[160];
            std::snprintf(text, sizeof text, "(%zu,%zu) = %g %g %g %g", i / 4 % width, i / 4 / width, px[i],
                          px[i + 1], px[i + 2], px[i + 3]);
            v.first = text;
        }
    }
    return v;
}

// A hardware-padded input: a straight-colour picture of usedW x usedH in the lower left of a
// hwW x hwH texture, the rest transparent, premultiplied as hosts hand frames over.
std::vector<float> PaddedInput(const std::function<void(int, int, float*)>& picture, int usedW, int usedH,
                               int hwW, int hwH) {
    std::vector<float> tex(static_cast<std::size_t>(hwW) * hwH * 4, 0.0f);
    for (int y = 0; y < usedH; ++y)
        for (int x = 0; x < usedW; ++x) {
            float s[4] = {0, 0, 0, 0};
            picture(x, y, s);
            float* d = &tex[(static_cast<std::size_t>(y) * hwW + x) * 4];
            for (int c = 0; c < 3; ++c) d[c] = s[c] * s[3];
            d[3] = s[3];
        }
    return tex;
}

bool InBlock(int x, int y) { return x > 10 && x < 30 && y > 4 && y < 16; }

}  // namespace

// "Studio_3D" at 1 lights the effect's finished colour and lays a tinted rim tube along the
// silhouette; its saturation boost and rim tint overshoot 1 (and undershoot 0) for saturated,
// bright pictures with edges inside the used part. Flat opaque colour has no edge and passes, which
// is why the pictures here are blocks and discs over transparency and hard stripes.
TEST(OutputValidity, StudioReliefOnAFloatTargetStaysValidPremultipliedColour) {
    ZEL_REQUIRE_GL();
    zelhost::FFGLPlugin lib;
    ASSERT_TRUE(lib.Load(ZEL_PLUGIN_PATH)) << lib.Error();
    std::vector<zelhost::ParamInfo> params;
    ASSERT_TRUE(lib.DescribeParameters(params)) << lib.Error();
    const zelhost::ParamInfo* studio = zelhost::FindParameter(params, "Studio_3D");
    ASSERT_NE(studio, nullptr);

    constexpr int W = 64, H = 36, kUsedW = 40, kUsedH = 20, kHw = 64, kHh = 64;
    struct Case {
        const char* name;
        std::function<void(int, int, float*)> picture;
    };
    const std::vector<Case> cases = {
        {"cyan block over transparency",
         [](int x, int y, float* p) { p[0] = 0, p[1] = 1, p[2] = 1, p[3] = InBlock(x, y) ? 1.0f : 0.0f; }},
        {"white block over transparency",
         [](int x, int y, float* p) { p[0] = 1, p[1] = 1, p[2] = 1, p[3] = InBlock(x, y) ? 1.0f : 0.0f; }},
        {"red disc over transparency",
         [](int x, int y, float* p) {
             p[0] = 1, p[1] = 0.1f, p[2] = 0;
             p[3] = std::hypot(x - 20.0f, y - 10.0f) < 7.0f ? 1.0f : 0.0f;
         }},
        {"opaque primary stripes",
         [](int x, int, float* p) { p[0] = x % 3 == 0, p[1] = x % 3 == 1, p[2] = x % 3 == 2, p[3] = 1; }},
    };

    zeltest::TestTarget out;
    ASSERT_TRUE(out.Create(W, H, GL_RGBA32F));
    const std::unique_ptr<zelhost::FFGLInstance> fx = lib.Instantiate({0, 0, W, H});
    ASSERT_NE(fx, nullptr) << lib.Error();
    ASSERT_TRUE(fx->SetParameter(studio->index, 1.0f));
    double t = 1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zeltest::TestTarget in;
        const std::vector<float> tex = PaddedInput(c.picture, kUsedW, kUsedH, kHw, kHh);
        ASSERT_TRUE(in.Create(kHw, kHh, GL_RGBA8, tex.data()));
        const FFGLTexture input{kUsedW, kUsedH, kHw, kHh, in.texture};
        // A few frames: the mask field and its stabiliser settle on the new picture.
        for (int f = 0; f < 4; ++f) {
            fx->SetTime(t += 1.0 / 30.0);
            out.Fill(0, 0, 0, 0);
            glBindFramebuffer(GL_FRAMEBUFFER, out.framebuffer);
            glViewport(0, 0, W, H);
            ASSERT_TRUE(fx->ProcessOpenGL({&input}, out.framebuffer));
            const Validity v = Check(out.Read(), W);
            EXPECT_EQ(v.invalid, 0) << "frame " << f << ", first " << v.first;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        in.Release();
    }
    EXPECT_TRUE(fx->Deinstantiate());
    out.Release();
    ZEL_EXPECT_NO_GL_ERROR("relief frames on a float target");
}

// A 3x400 LED-strip layer once needed a mask field of 480 x 64000 texels and every frame was
// refused; its mirror 400x3 gets the 16-row minimum. Both render, through plugMain, valid colour
// into a float target, and leave the host's GL state as they found it.
TEST(OutputValidity, StripOutputsRenderAndKeepTheHostState) {
    ZEL_REQUIRE_GL();
    zelhost::FFGLPlugin lib;
    ASSERT_TRUE(lib.Load(ZEL_PLUGIN_PATH)) << lib.Error();
    constexpr int kIn = 64;
    // A disc over transparency, so the mask field has an edge and the effect draws around it.
    const std::vector<float> tex = PaddedInput(
        [](int x, int y, float* p) {
            p[0] = 0.8f, p[1] = 0.6f, p[2] = 0.4f;
            p[3] = std::hypot(x - 32.0f, y - 32.0f) < 14.0f ? 1.0f : 0.0f;
        },
        kIn, kIn, kIn, kIn);
    zeltest::TestTarget in;
    ASSERT_TRUE(in.Create(kIn, kIn, GL_RGBA8, tex.data()));
    const FFGLTexture input{kIn, kIn, kIn, kIn, in.texture};
    struct Strip {
        int w, h;
    };
    for (const Strip s : {Strip{3, 400}, Strip{400, 3}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        zeltest::TestTarget out;
        ASSERT_TRUE(out.Create(s.w, s.h, GL_RGBA32F));
        const std::unique_ptr<zelhost::FFGLInstance> fx = lib.Instantiate({0, 0, static_cast<FFUInt32>(s.w),
                                                                          static_cast<FFUInt32>(s.h)});
        ASSERT_NE(fx, nullptr) << lib.Error();
        double t = 1.0;
        float alphaSum = 0.0f;
        for (int f = 0; f < 3; ++f) {
            fx->SetTime(t += 1.0 / 30.0);
            out.Fill(0, 0, 0, 0);
            glBindFramebuffer(GL_FRAMEBUFFER, out.framebuffer);
            glViewport(0, 0, s.w, s.h);
            const zeltest::GLStateSnapshot before = zeltest::GLStateSnapshot::Capture();
            ASSERT_TRUE(fx->ProcessOpenGL({&input}, out.framebuffer)) << "frame " << f << " refused";
            EXPECT_GL_STATE_UNCHANGED(before);
            const std::vector<float> px = out.Read();
            const Validity v = Check(px, s.w);
            EXPECT_EQ(v.invalid, 0) << "frame " << f << ", first " << v.first;
            alphaSum = 0.0f;
            for (std::size_t i = 3; i < px.size(); i += 4) alphaSum += px[i];
        }
        // The effect drew something: a refused or empty frame leaves the cleared target.
        EXPECT_GT(alphaSum, 0.0f);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_TRUE(fx->Deinstantiate());
        out.Release();
    }
    in.Release();
    ZEL_EXPECT_NO_GL_ERROR("strip outputs");
}

// A host may hand over a float picture that is not valid premultiplied colour: NaN, infinities,
// values above 1 or below 0, colour above alpha. Whatever path reaches the output (the effect's own
// finish, the relief, the untouched input that motion reveal shows where nothing moved), the host
// receives valid colour.
TEST(OutputValidity, HostileFloatInputNeverReachesTheOutputInvalid) {
    ZEL_REQUIRE_GL();
    zelhost::FFGLPlugin lib;
    ASSERT_TRUE(lib.Load(ZEL_PLUGIN_PATH)) << lib.Error();
    std::vector<zelhost::ParamInfo> params;
    ASSERT_TRUE(lib.DescribeParameters(params)) << lib.Error();
    auto index = [&](const char* name) {
        const zelhost::ParamInfo* p = zelhost::FindParameter(params, name);
        EXPECT_NE(p, nullptr) << name;
        return p ? p->index : 0u;
    };

    constexpr int W = 32, H = 18;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const float kValues[] = {nan, inf, -inf, 4.0f, -2.0f, 1e30f, 0.5f, 1.0f, 0.2f, 0.0f, 1.5f};
    std::vector<float> hostile(W * H * 4);
    for (std::size_t i = 0; i < hostile.size(); ++i) hostile[i] = kValues[(i * 5 + i / 7) % 11];
    zeltest::TestTarget out, in;
    ASSERT_TRUE(out.Create(W, H, GL_RGBA32F));
    ASSERT_TRUE(in.Create(W, H, GL_RGBA32F, hostile.data()));
    const FFGLTexture input{W, H, W, H, in.texture};

    struct Case {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
    };
    const std::vector<Case> cases = {
        {"defaults", {}},
        {"relief", {{"Studio_3D", 1.0f}}},
        {"motion reveal", {{"Motion_Mode", 1.0f}, {"Motion", 1.0f}}},
        {"motion reveal without edge smoothing",
         {{"Motion_Mode", 1.0f}, {"Motion", 1.0f}, {"Edge_Smooth", 0.0f}}},
        {"mix 0", {{"Mix", 0.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<zelhost::FFGLInstance> fx = lib.Instantiate({0, 0, W, H});
        ASSERT_NE(fx, nullptr) << lib.Error();
        for (const auto& [name, value] : c.settings)
            ASSERT_TRUE(fx->SetParameter(index(name), value)) << name;
        for (int f = 0; f < 3; ++f) {
            fx->SetTime(1.0 + f / 30.0);
            out.Fill(0, 0, 0, 0);
            glBindFramebuffer(GL_FRAMEBUFFER, out.framebuffer);
            glViewport(0, 0, W, H);
            ASSERT_TRUE(fx->ProcessOpenGL({&input}, out.framebuffer));
            const Validity v = Check(out.Read(), W);
            EXPECT_EQ(v.invalid, 0) << "frame " << f << ", first " << v.first;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_TRUE(fx->Deinstantiate());
    }
    out.Release();
    in.Release();
    ZEL_EXPECT_NO_GL_ERROR("hostile float input");
}

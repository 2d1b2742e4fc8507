// The physics pass's skipping only saves work: where the empty map keeps the pass off texels, the
// zeros written there are the ones it would have computed. Frames and physics state with skipping
// and with every texel computed are the same bytes, whatever the performer does: standing, moving,
// leaving the picture and coming back, over a transparent ground and over an opaque one picked out
// by the luma key (where nothing is empty, so nothing may be skipped).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "effects/OMRA_Ryndel.h"
#include "ffgl/FFGLExtensions.h"
#include "framework/gpu/RenderTarget.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/TestTarget.h"

namespace {

constexpr int kW = 192, kH = 108;

class FullScaleRing : public OMRA_Ryndel {
protected:
    float renderScaleFactor(int, int) override { return 1.0f; }
};

// The performer's centre at frame n: still, then a fast stride right, out of the picture, back in.
float CentreX(int n) {
    if (n < 6) return 0.35f;
    if (n < 12) return 0.35f + 0.06f * static_cast<float>(n - 5);
    if (n < 18) return 0.71f + 0.12f * static_cast<float>(n - 11);
    return 1.43f - 0.14f * static_cast<float>(n - 17);
}

// A bright figure (an ellipse with an arm that swings), soft-edged, over a transparent or an opaque
// dark ground; premultiplied RGBA8.
std::vector<unsigned char> Picture(int n, bool opaqueGround) {
    std::vector<unsigned char> px(static_cast<std::size_t>(kW) * kH * 4);
    const float cx = CentreX(n), arm = 0.4f * std::sin(0.9f * static_cast<float>(n));
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const float u = (x + 0.5f) / kW, v = (y + 0.5f) / kH;
            const float body = 1.0f - std::hypot((u - cx) * kW / kH / 0.12f, (v - 0.45f) / 0.32f);
            const float ax = u - cx, ay = v - 0.6f - arm * ax;
            const float limb = ax > 0.0f && ax < 0.2f ? 1.0f - std::fabs(ay) / 0.03f : -1.0f;
            const float a = std::clamp(std::max(body, limb) * 12.0f, 0.0f, 1.0f);
            const float ground = opaqueGround ? 1.0f - a : 0.0f;
            unsigned char* o = &px[(static_cast<std::size_t>(y) * kW + x) * 4];
            o[0] = static_cast<unsigned char>(std::lround(255 * (0.9f * a + 0.05f * ground)));
            o[1] = static_cast<unsigned char>(std::lround(255 * (0.8f * a + 0.04f * ground)));
            o[2] = static_cast<unsigned char>(std::lround(255 * (0.7f * a + 0.06f * ground)));
            o[3] = static_cast<unsigned char>(std::lround(255 * (a + ground)));
        }
    }
    return px;
}

struct Frames {
    std::vector<std::vector<float>> frames, physics, spring;
    std::vector<float> emptyShare;  // of the empty map's texels, per frame
};

bool SameBytes(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

Frames Render(bool opaqueGround, bool skipEmpty) {
    Frames run;
    FullScaleRing ring;
    for (FFUInt32 i = 0; i < ring.GetParams().size(); ++i) {
        const std::string& name = ring.GetParams()[i]->GetName();
        if (opaqueGround && name == "Mask_Source") ring.SetFloatParameter(i, 1.0f);  // "Luma Key"
        if (name == "Inertia") ring.SetFloatParameter(i, 2.0f);
    }
    ring.Physics().SkipEmpty(skipEmpty);
    zeltest::TestTarget fb, input;
    const FFGLViewport vp{0, 0, kW, kH};
    EXPECT_TRUE(fb.Create(kW, kH, GL_RGBA32F) && input.Create(kW, kH, GL_RGBA8));
    EXPECT_EQ(ring.InitGL(&vp), FF_SUCCESS);
    for (int n = 0; n < 30; ++n) {
        const std::vector<unsigned char> px = Picture(n, opaqueGround);
        {
            ffglex::Scoped2DTextureBinding bind(input.texture);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        }
        {
            ffglex::ScopedFBOBinding bind(fb.framebuffer);
            ffglex::ScopedViewport view(0, 0, kW, kH);
            FFGLTexture tex{kW, kH, kW, kH, input.texture};
            FFGLTexture* inputs[1] = {&tex};
            FFGLProcessGL frame{1, inputs, fb.framebuffer};
            ring.SetTime(n / 30.0);
            EXPECT_EQ(ring.ProcessOpenGL(&frame), FF_SUCCESS);
        }
        run.frames.push_back(fb.Read());
        run.physics.push_back(zeltest::ReadTarget(ring.Physics().PhysPair().Newest()));
        run.spring.push_back(zeltest::ReadTarget(ring.Physics().SpringPair().Newest()));
        float empty = 0.0f;
        if (skipEmpty) {
            const std::vector<float> map = zeltest::ReadTarget(ring.Physics().EmptyMap());
            for (std::size_t k = 0; k < map.size(); k += 4) empty += map[k] > 0.5f ? 1.0f : 0.0f;
            empty /= static_cast<float>(std::max<std::size_t>(map.size() / 4, 1));
        }
        run.emptyShare.push_back(empty);
    }
    ring.DeInitGL();
    fb.Release();
    input.Release();
    return run;
}

TEST(EmptySkip, SkippingEmptyTexelsChangesNoByteOfStateOrFrame) {
    ZEL_REQUIRE_GL();
    const long live = ffglex::GLObjects::LiveCount();
    for (bool opaque : {false, true}) {
        SCOPED_TRACE(opaque ? "opaque ground, luma key" : "transparent ground");
        const Frames skipping = Render(opaque, true), everywhere = Render(opaque, false);
        float most = 0.0f;
        for (std::size_t n = 0; n < skipping.frames.size(); ++n) {
            most = std::max(most, skipping.emptyShare[n]);
            EXPECT_TRUE(SameBytes(skipping.physics[n], everywhere.physics[n])) << "physics field, frame " << n;
            EXPECT_TRUE(SameBytes(skipping.spring[n], everywhere.spring[n])) << "spring state, frame " << n;
            EXPECT_TRUE(SameBytes(skipping.frames[n], everywhere.frames[n])) << "frame " << n;
        }
        if (opaque) {
            // The luma key tracks the lit ground too: no texel is empty, none skipped.
            EXPECT_EQ(most, 0.0f);
        } else {
            // Much of the picture is skipped, so the comparison covers skipped and computed texels.
            EXPECT_GT(most, 0.3f);
        }
    }
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), live);
    ZEL_EXPECT_NO_GL_ERROR("empty skip");
}

}  // namespace

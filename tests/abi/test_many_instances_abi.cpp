// Many instances of the built plug-in in one host context, as a host with sixteen layers of the
// effect has them: all draw, at half render scale they share one reduced target, with debris
// one capture target, and
// deinstantiating them in an order unrelated to their creation
// leaves exactly the GL objects the host had before (counted by asking the context, so nothing of
// the plug-in's own bookkeeping is trusted).
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/driver/FFGLHost.h"
#include "tests/support/GLStateSnapshot.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/TestTarget.h"

TEST(ManyInstancesAbi, SixteenInstancesShareTheScaleTargetAndReleaseEverythingInAnyOrder) {
    ZEL_REQUIRE_GL();
    constexpr int kN = 16, kW = 48, kH = 27;
    zelhost::FFGLPlugin lib;
    ASSERT_TRUE(lib.Load(ZEL_PLUGIN_PATH)) << lib.Error();
    zeltest::TestTarget out, in;
    ASSERT_TRUE(out.Create(kW, kH, GL_RGBA32F));
    std::vector<float> picture(kW * kH * 4, 0.0f);
    for (int y = 6; y < 20; ++y)
        for (int x = 16; x < 32; ++x) {
            float* p = &picture[(y * kW + x) * 4];
            p[0] = 0.8f, p[1] = 0.5f, p[2] = 0.2f, p[3] = 1.0f;
        }
    ASSERT_TRUE(in.Create(kW, kH, GL_RGBA8, picture.data()));
    const FFGLTexture input{kW, kH, kW, kH, in.texture};
    const FFGLViewport vp{0, 0, kW, kH};
    auto draw = [&](zelhost::FFGLInstance& fx, double t) {
        glBindFramebuffer(GL_FRAMEBUFFER, out.framebuffer);
        glViewport(0, 0, kW, kH);
        fx.SetTime(t);
        const bool ok = fx.ProcessOpenGL({&input}, out.framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return ok;
    };

    // One cycle first: process-wide first use (GL entry points) is not an instance's object.
    {
        std::unique_ptr<zelhost::FFGLInstance> warm = lib.Instantiate(vp);
        ASSERT_NE(warm, nullptr) << lib.Error();
        ASSERT_TRUE(draw(*warm, 1.0));
        ASSERT_TRUE(warm->Deinstantiate());
    }
    const zeltest::GLNameCounts before = zeltest::CountLiveGLNames();

    std::vector<std::unique_ptr<zelhost::FFGLInstance>> fx(kN);
    for (int i = 0; i < kN; ++i) {
        fx[i] = lib.Instantiate(vp);
        ASSERT_NE(fx[i], nullptr) << "instance " << i << ": " << lib.Error();
        ASSERT_TRUE(draw(*fx[i], 1.0)) << "instance " << i;
    }
    const zeltest::GLNameCounts full = zeltest::CountLiveGLNames();
    EXPECT_GT(full.Total(), before.Total());

    // At "Render_Scale" 50 % each draws at half size into a reduced target and blits it up: the
    // sixteen share one such target, one texture and one framebuffer more in all.
    std::vector<zelhost::ParamInfo> params;
    ASSERT_TRUE(lib.DescribeParameters(params)) << lib.Error();
    const zelhost::ParamInfo* scale = nullptr;
    for (const zelhost::ParamInfo& p : params)
        if (p.name == "Render_Scale") scale = &p;
    ASSERT_NE(scale, nullptr);
    float half = -1.0f;
    for (const zelhost::ParamElement& e : scale->elements)
        if (e.name == "50%") half = e.value;
    ASSERT_GE(half, 0.0f) << "no 50% label";
    for (int i = 0; i < kN; ++i) {
        ASSERT_TRUE(fx[i]->SetParameter(scale->index, half));
        ASSERT_TRUE(draw(*fx[i], 1.5)) << "instance " << i << " at half scale";
    }
    const zeltest::GLNameCounts scaled = zeltest::CountLiveGLNames();
    EXPECT_EQ(scaled.textures, full.textures + 1) << scaled.ToString();
    EXPECT_EQ(scaled.framebuffers, full.framebuffers + 1) << scaled.ToString();

    // With debris on, each instance makes its own piece state and atlas, but the main pass of all
    // sixteen goes into one capture target per render size. Back at "Full" the capture cannot be
    // the half-size target above (the pool hands out one target per size to both uses), so the
    // first instance shows what one instance adds, a new capture included; each further one must
    // add that less the capture.
    float fullScale = -1.0f;
    for (const zelhost::ParamElement& e : scale->elements)
        if (e.name == "Full") fullScale = e.value;
    ASSERT_GE(fullScale, 0.0f) << "no Full label";
    const zelhost::ParamInfo* material = nullptr;
    for (const zelhost::ParamInfo& p : params)
        if (p.name == "Material") material = &p;
    ASSERT_NE(material, nullptr);
    float sparks = -1.0f;
    for (const zelhost::ParamElement& e : material->elements)
        if (e.name == "Sparks") sparks = e.value;
    ASSERT_GE(sparks, 0.0f) << "no Sparks label";
    for (int i = 0; i < kN; ++i) ASSERT_TRUE(fx[i]->SetParameter(scale->index, fullScale));
    ASSERT_TRUE(fx[0]->SetParameter(material->index, sparks));
    ASSERT_TRUE(draw(*fx[0], 2.0));
    const zeltest::GLNameCounts first = zeltest::CountLiveGLNames();
    const int perInstanceTextures = first.textures - scaled.textures - 1;
    const int perInstanceFramebuffers = first.framebuffers - scaled.framebuffers - 1;
    ASSERT_GT(perInstanceTextures, 0) << "debris made no targets: " << first.ToString();
    for (int i = 1; i < kN; ++i) {
        ASSERT_TRUE(fx[i]->SetParameter(material->index, sparks));
        ASSERT_TRUE(draw(*fx[i], 2.0)) << "instance " << i << " with debris";
    }
    const zeltest::GLNameCounts debris = zeltest::CountLiveGLNames();
    EXPECT_EQ(debris.textures, scaled.textures + kN * perInstanceTextures + 1) << debris.ToString();
    EXPECT_EQ(debris.framebuffers, scaled.framebuffers + kN * perInstanceFramebuffers + 1)
        << debris.ToString();

    // Evens upwards, then odds downwards; after half are gone the rest still draw.
    std::vector<int> order;
    for (int i = 0; i < kN; i += 2) order.push_back(i);
    for (int i = kN - 1; i > 0; i -= 2) order.push_back(i);
    for (std::size_t k = 0; k < order.size(); ++k) {
        ASSERT_TRUE(fx[order[k]]->Deinstantiate()) << order[k];
        if (k + 1 == order.size() / 2) {
            for (std::size_t j = k + 1; j < order.size(); ++j) {
                EXPECT_TRUE(draw(*fx[order[j]], 2.0))
                    << "instance " << order[j] << " after half were deinstantiated";
            }
            for (float v : out.Read()) ASSERT_TRUE(std::isfinite(v));
        }
    }
    EXPECT_EQ(zeltest::CountLiveGLNames(), before) << "GL objects left after every instance went";
    out.Release();
    in.Release();
    ZEL_EXPECT_NO_GL_ERROR("sixteen instances through plugMain");
}

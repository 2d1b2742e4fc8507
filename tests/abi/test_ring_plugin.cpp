// The built plug-in as a host sees it: the ring effect's 24 parameters, and a frame of the halo
// drawn through plugMain into the host's framebuffer.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ffgl/FFGLExtensions.h"
#include "host/driver/FFGLHost.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/TestTarget.h"

TEST(RingPlugin, ListsTheRingAndFrameworkParametersInOrder) {
    zelhost::FFGLPlugin lib;
    ASSERT_TRUE(lib.Load(ZEL_PLUGIN_PATH)) << lib.Error();
    const std::vector<std::string> expected = {
        "Center_X",     "Center_Y",  "Radius", "Thickness",   "Swirl",    "Speed",
        "Outline",      "Volume_3D", "Mix",    "Motion_Mode", "Motion",   "Motion_Sens",
        "Motion_Decay", "Studio_3D", "Debris", "Collide",     "Ground",   "Material",
        "Edge_Smooth",  "Inertia",   "Scope",  "Mask_Source", "Luma_Key", "Render_Scale"};
    ASSERT_EQ(lib.NumParameters(), expected.size());
    for (FFUInt32 i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lib.ParameterName(i).value_or(""), expected[i]) << i;
}

TEST(RingPlugin, DrawsTheHaloAroundTheCentreOfATransparentInput) {
    ZEL_REQUIRE_GL();
    zelhost::FFGLPlugin lib;
    ASSERT_TRUE(lib.Load(ZEL_PLUGIN_PATH)) << lib.Error();
    const int W = 64, H = 36;
    zeltest::TestTarget out, in;
    ASSERT_TRUE(out.Create(W, H, GL_RGBA32F));
    ASSERT_TRUE(in.Create(W, H, GL_RGBA8));
    in.Fill(0.0f, 0.0f, 0.0f, 0.0f);
    const GLuint fbo = out.framebuffer;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, W, H);

    const std::unique_ptr<zelhost::FFGLInstance> fx =
        lib.Instantiate({0, 0, static_cast<FFUInt32>(W), static_cast<FFUInt32>(H)});
    ASSERT_NE(fx, nullptr) << lib.Error();
    const FFGLTexture input{static_cast<FFUInt32>(W), static_cast<FFUInt32>(H), static_cast<FFUInt32>(W),
                            static_cast<FFUInt32>(H), in.texture};
    for (int f = 0; f < 3; ++f) {
        fx->SetTime(1.0 + f / 30.0);
        ASSERT_TRUE(fx->ProcessOpenGL({&input}, fbo)) << "frame " << f;
    }
    std::vector<float> px(W * H * 4);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_FLOAT, px.data());
    auto alphaAt = [&](int x, int y) { return px[(y * W + x) * 4 + 3]; };

    // Inside the radius (0.33 of the height around the centre) the filaments cover part of the
    // disc; the corners lie three radii out, where the band has faded to nothing.
    float brightest = 0.0f;
    for (int y = H / 2 - 6; y <= H / 2 + 6; ++y)
        for (int x = W / 2 - 6; x <= W / 2 + 6; ++x) brightest = std::max(brightest, alphaAt(x, y));
    EXPECT_GT(brightest, 0.2f);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{W - 1, 0}, std::pair{0, H - 1}, std::pair{W - 1, H - 1}}) {
        EXPECT_LT(alphaAt(x, y), 0.01f) << x << "," << y;
    }
    for (float v : px) ASSERT_TRUE(v == v) << "NaN in the output";

    EXPECT_TRUE(fx->Deinstantiate());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    out.Release();
    in.Release();
    ZEL_EXPECT_NO_GL_ERROR("ring frame through plugMain");
}

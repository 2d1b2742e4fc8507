// Every framework pass text compiles and links with the shared vertex stage, and exposes the
// sampler and uniform names the frame driver sets by name (a misspelt name would be ignored
// silently by the driver, so it is checked here).
#include <string>
#include <vector>

#include "shaders/FrameworkPasses.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/PassHarness.h"

namespace {

struct PassContract {
    const char* label;
    const char* const* text;
    std::vector<const char*> names;
};

const PassContract kContracts[] = {
    {"blit", &shaders::kBlitFS, {"src"}},
    {"mask downsample",
     &shaders::kMaskDownsampleFS,
     {"inputTexture", "maxUV", "fieldTexel", "maskMode", "lumaKey"}},
    {"field blur", &shaders::kFieldBlurFS, {"src", "srcWide", "dir", "passIndex"}},
    {"stabilize", &shaders::kStabilizeFS, {"inputTexture", "prevTex", "amin", "warm"}},
    {"field stab", &shaders::kFieldStabFS, {"curTex", "prevTex", "amin", "warm"}},
    {"motion field",
     &shaders::kMotionFieldFS,
     {"inputTexture", "prevTex", "maxUV", "fieldTexel", "sens", "decay", "warm"}},
    {"reveal change", &shaders::kRevealChangeFS, {"curTex", "prevTex", "thr"}},
    {"reveal count", &shaders::kRevealCountFS, {"changeTex", "histTex", "texel", "decay", "warm"}},
    {"physics signal", &shaders::kPhysicsSignalFS, {"fieldTex", "physVTex", "fieldTexel", "signalPad"}},
    {"physics",
     &shaders::kPhysicsFS,
     {"fieldTex", "physTex", "physVTex", "signalTex", "fieldTexel", "signalPad", "dt", "warm", "inertia"}},
    {"inertia", &shaders::kInertiaFS, {"physTex", "aspYX"}},
};

}  // namespace

TEST(FrameworkPassTexts, CompileAndExposeTheDriversUniformNames) {
    ZEL_REQUIRE_GL();
    const long live = ffglex::GLObjects::LiveCount();
    for (const PassContract& c : kContracts) {
        zeltest::PassRunner runner;
        ASSERT_TRUE(runner.Compile(*c.text)) << c.label << ": " << runner.Error();
        ffglex::FFGLShader probe;
        ASSERT_TRUE(probe.Compile(shaders::kPassVS, *c.text)) << c.label;
        for (const char* name : c.names) {
            EXPECT_GE(probe.FindUniform(name), 0) << c.label << " lacks the active uniform " << name;
        }
        probe.FreeGLResources();
        runner.Release();
    }
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), live);
    ZEL_EXPECT_NO_GL_ERROR("pass compile cycle");
}

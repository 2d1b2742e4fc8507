// Every framework pass text compiles and links with the shared vertex stage, and exposes the
// sampler and uniform names the frame driver sets by name (a misspelt name would be ignored
// silently by the driver, so it is checked here).
#include <string>
#include <vector>

#include "framework/gpu/OffscreenPass.h"
#include "framework/stages/DeliverStage.h"
#include "framework/stages/FieldStage.h"
#include "framework/stages/InputStage.h"
#include "framework/stages/PhysicsStage.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/PassHarness.h"

namespace {

struct PassContract {
    const char* label;
    const std::string& (*text)();
    std::vector<const char*> names;
};

const PassContract kContracts[] = {
    {"blit", &framework::DeliverStage::BlitText, {"src"}},
    {"mask downsample",
     &framework::FieldStage::MaskDownsampleText,
     {"inputTexture", "maxUV", "fieldTexel", "maskMode", "lumaKey"}},
    {"field blur", &framework::FieldStage::BlurText, {"src", "srcWide", "dir", "passIndex"}},
    {"stabilize", &framework::InputStage::StabiliseText, {"inputTexture", "prevTex", "amin", "warm"}},
    {"field stab", &framework::FieldStage::StabiliserText, {"curTex", "prevTex", "amin", "warm"}},
    {"motion field",
     &framework::FieldStage::MotionFieldText,
     {"inputTexture", "prevTex", "maxUV", "fieldTexel", "sens", "decay", "warm"}},
    {"reveal change", &framework::InputStage::RevealChangeText, {"curTex", "prevTex", "thr"}},
    {"reveal count", &framework::InputStage::RevealCountText, {"changeTex", "histTex", "texel", "decay", "warm"}},
    {"physics signal", &framework::PhysicsStage::SignalText, {"fieldTex", "physVTex", "fieldTexel", "signalPad"}},
    {"physics",
     &framework::PhysicsStage::PhysicsText,
     {"fieldTex", "physTex", "physVTex", "signalTex", "fieldTexel", "signalPad", "dt", "warm", "inertia"}},
    {"inertia", &framework::PhysicsStage::InertiaText, {"physTex", "aspYX"}},
};

}  // namespace

TEST(FrameworkPassTexts, CompileAndExposeTheDriversUniformNames) {
    ZEL_REQUIRE_GL();
    const long live = ffglex::GLObjects::LiveCount();
    for (const PassContract& c : kContracts) {
        zeltest::PassRunner runner;
        ASSERT_TRUE(runner.Compile(c.text().c_str())) << c.label << ": " << runner.Error();
        ffglex::FFGLShader probe;
        ASSERT_TRUE(probe.Compile(framework::PassVertexText(), c.text())) << c.label;
        for (const char* name : c.names) {
            EXPECT_GE(probe.FindUniform(name), 0) << c.label << " lacks the active uniform " << name;
        }
        probe.FreeGLResources();
        runner.Release();
    }
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), live);
    ZEL_EXPECT_NO_GL_ERROR("pass compile cycle");
}

// The debris atlas and drawing texts, run on llvmpipe against hand-made piece state: 96x1 float
// textures laid out as the simulation writes them (S0 pos.xy vel.xy, S1 life grav ang spin,
// S2 size seed spawned lifeS, S3 z vz tilt tspd) and a small capture texture standing in for the
// effect output.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "debris/DebrisShaders.h"
#include "ffgl/FFGLExtensions.h"
#include "shaders/FrameworkPasses.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/PassHarness.h"

using zeltest::MakeImage;
using zeltest::PassRunner;
using zeltest::TestTarget;

namespace {

struct Contract {
    const char* label;
    const char* const* text;
    std::vector<const char*> names;
};

const Contract kContracts[] = {
    {"atlas", &shaders::kDebrisAtlasFS, {"fxTex", "prevAtlas", "s0Tex", "s2Tex", "aspect"}},
    {"drawing",
     &shaders::kDebrisDrawFS,
     {"fxTex", "atlasTex", "s0Tex", "s1Tex", "s2Tex", "s3Tex", "lastDt", "aspect", "ptime", "mLife",
      "mStretch", "mExpand", "mTwinkle", "mAdditive", "mQuant", "mFlutA", "mFlutW", "mShape"}},
};

}  // namespace

TEST(DebrisShaderTexts, CompileAndExposeTheDriversUniformNames) {
    ZEL_REQUIRE_GL();
    const long live = ffglex::GLObjects::LiveCount();
    for (const Contract& c : kContracts) {
        ffglex::FFGLShader probe;
        ASSERT_TRUE(probe.Compile(shaders::kPassVS, *c.text)) << c.label << ": " << probe.LastError();
        for (const char* name : c.names)
            EXPECT_GE(probe.FindUniform(name), 0) << c.label << " lacks the active uniform " << name;
        probe.FreeGLResources();
    }
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), live);
    ZEL_EXPECT_NO_GL_ERROR("debris compile cycle");
}

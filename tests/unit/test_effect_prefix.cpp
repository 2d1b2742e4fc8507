// The GL tests compile effect programs behind a prefix rebuilt in tests/support; it must be the
// very text the SDK puts in front of an effect's fragment source, or the tests compile something
// the plug-in never does.
#include <gtest/gtest.h>

#include "effects/RyndelSource.h"
#include "ffgl/FFGLQuickStart.h"
#include "framework/ProgramAssembly.h"
#include "tests/support/EffectPrefix.h"

namespace {

class PrefixProbeEffect : public ffglqs::Effect {
public:
    PrefixProbeEffect(const std::vector<std::string>& names, const std::string& fragment) {
        for (const std::string& name : names) AddParam(ffglqs::ParamRange::Create(name, 0.5f, {0.0f, 1.0f}));
        SetFragmentShader(fragment);
    }
    FFResult Render(FFGLProcessGL*) override { return FF_SUCCESS; }
};

TEST(EffectPrefix, MatchesTheSdkFragmentTextAndVertexStage) {
    const std::string program =
        fx::AssembleEffectProgram(effects::RyndelFragmentSource(), {true, true, true});
    PrefixProbeEffect effect(zeltest::RyndelParameterNames(), program);
    EXPECT_EQ(effect.BuildFragmentText(),
              zeltest::SdkFragmentPrefix(zeltest::RyndelParameterNames()) + program);
    EXPECT_EQ(effect.GetVertexShaderText(), zeltest::kEffectVertexStage);
}

}  // namespace

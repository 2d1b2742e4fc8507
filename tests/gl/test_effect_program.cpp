// The ring effect's complete program, as the plug-in hands it to the SDK, must compile and link on
// a GL 4.1 core implementation with the SDK's prefix and vertex stage.
#include <chrono>
#include <cstdio>

#include "effects/RyndelSource.h"
#include "ffgl/FFGLExtensions.h"
#include "framework/ProgramAssembly.h"
#include "tests/support/EffectPrefix.h"
#include "tests/support/GLProbe.h"
#include "tests/support/GLTestContext.h"

namespace {

TEST(EffectProgram, RingProgramLinksWithEveryFeature) {
    ZEL_REQUIRE_GL();
    const std::string source = effects::RyndelFragmentSource();
    const fx::EffectOptions options{!fx::EffectSourceHandlesInertia(source), true, true};
    ASSERT_TRUE(options.genericInertia) << "the ring source must leave inertia to the framework";
    const std::string fragment = zeltest::SdkFragmentPrefix(zeltest::RyndelParameterNames()) +
                                 fx::AssembleEffectProgram(source, options);

    const auto start = std::chrono::steady_clock::now();
    std::string log;
    GLuint program = zeltest::LinkProgram(zeltest::kEffectVertexStage, fragment, &log);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("ring program link: %.2f s, %zu bytes of fragment text\n", seconds, fragment.size());
    ASSERT_NE(program, 0u) << log;

    // Every uniform the ring program reads must survive linking: a name the compiler dropped would
    // silently lose the value the frame driver or the SDK sets. (The silhouette reads Scope,
    // Mask_Source and Luma_Key through maskAt.)
    for (const char* name :
         {"inputTexture", "maskField",   "physField",    "revealField", "inertiaField", "maxUV", "resolution",
          "time",         "fieldTexel",  "fxInertiaPre", "Center_X",    "Radius",       "Mix",   "Volume_3D",
          "Studio_3D",    "Motion_Mode", "Motion",       "Inertia",     "Outline",      "Speed", "Swirl",
          "Thickness",    "Center_Y",    "Scope",        "Mask_Source", "Luma_Key"}) {
        EXPECT_GE(glGetUniformLocation(program, name), 0) << name;
    }
    zeltest::DeleteProgram(program);
    ZEL_EXPECT_NO_GL_ERROR("link and delete");
}

// Every combination of switches must compile: an instance's switches depend on the effect's source
// and parameters, and a branch that only breaks under one combination would fail only there.
TEST(EffectProgram, EverySwitchCombinationLinks) {
    ZEL_REQUIRE_GL();
    const std::string prefix = zeltest::SdkFragmentPrefix(zeltest::RyndelParameterNames());
    const std::string source = effects::RyndelFragmentSource();
    const long live = ffglex::GLObjects::LiveCount();
    for (int bits = 0; bits < 7; ++bits) {  // 7 = all on, linked by the test above
        const fx::EffectOptions options{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
        std::string log;
        GLuint program = zeltest::LinkProgram(zeltest::kEffectVertexStage,
                                              prefix + fx::AssembleEffectProgram(source, options), &log);
        EXPECT_NE(program, 0u) << "switch bits " << bits << ": " << log;
        zeltest::DeleteProgram(program);
    }
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), live) << "shaders or programs left behind";
}

}  // namespace

namespace {

// The assembly has no failure path of its own: a source it cannot turn into a valid program fails
// where the SDK compiles it, and must leave no GL object behind there.
TEST(EffectProgram, UnsupportedSourcesFailToLinkCleanly) {
    ZEL_REQUIRE_GL();
    const std::string prefix = zeltest::SdkFragmentPrefix(zeltest::RyndelParameterNames());
    const struct {
        const char* what;
        const char* source;
    } cases[] = {
        {"no exact \"void main()\": two mains", "void main( ) { fragColor = vec4(1.0); }\n"},
        {"log of a vec2 has no NaN-safe overload",
         "void main() { fragColor = vec4(log(vec2(2.0)), 0.0, 1.0); }\n"},
        {"log2 of a vec4 has no NaN-safe overload", "void main() { fragColor = log2(vec4(2.0)); }\n"},
    };
    const long live = ffglex::GLObjects::LiveCount();
    for (const auto& c : cases) {
        std::string log;
        GLuint program =
            zeltest::LinkProgram(zeltest::kEffectVertexStage,
                                 prefix + fx::AssembleEffectProgram(c.source, {true, true, true}), &log);
        EXPECT_EQ(program, 0u) << c.what;
        EXPECT_FALSE(log.empty()) << c.what;
        zeltest::DeleteProgram(program);
    }
    // The same sources with an exact main and a vec3 log are fine.
    std::string log;
    GLuint program = zeltest::LinkProgram(
        zeltest::kEffectVertexStage,
        prefix + fx::AssembleEffectProgram("void main() { fragColor = vec4(log(vec3(2.0)), 1.0); }\n", {}),
        &log);
    EXPECT_NE(program, 0u) << log;
    zeltest::DeleteProgram(program);
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), live);
}

}  // namespace

// The text rules of effect program assembly. These run on every effect source at construction, so
// a slip here breaks compilation or silently leaves a NaN-prone builtin in place.
#include <gtest/gtest.h>

#include <string>

#include "effects/RyndelSource.h"
#include "framework/ProgramAssembly.h"
#include "shaders/CommonLibrary.h"
#include "shaders/EffectWrapper.h"
#include "shaders/HelperBlock.h"
#include "shaders/NanSafe.h"

namespace {

struct RewriteCase {
    const char* what;
    const char* in;
    const char* out;
};

class NanSafeRewriteTable : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(NanSafeRewriteTable, RewritesOnlyCallSites) {
    const RewriteCase& c = GetParam();
    EXPECT_EQ(fx::NanSafeRewrite(c.in), c.out) << c.what;
}

const RewriteCase kRewriteCases[] = {
    {"plain call", "x = pow(a, b);", "x = fxPow(a, b);"},
    {"blank before the parenthesis is kept", "x = pow (a, b);", "x = fxPow (a, b);"},
    {"blanks and tabs before the parenthesis", "x = sqrt \t (a);", "x = fxSqrt \t (a);"},
    {"call at the very start of the text", "pow(a, b)", "fxPow(a, b)"},
    {"behind a letter: longer identifier", "x = mypow(a);", "x = mypow(a);"},
    {"behind a digit", "x = v2pow(a);", "x = v2pow(a);"},
    {"behind an underscore", "x = my_pow(a);", "x = my_pow(a);"},
    {"behind a dot: member", "x = s.pow(a);", "x = s.pow(a);"},
    {"behind an operator", "x = 2.0*pow(a, b);", "x = 2.0*fxPow(a, b);"},
    {"behind an opening parenthesis", "x = (sqrt(a));", "x = (fxSqrt(a));"},
    {"line break before the parenthesis", "x = pow\n(a, b);", "x = pow\n(a, b);"},
    {"name at the very end of the text", "x = pow", "x = pow"},
    {"name followed only by blanks at the end", "x = pow  ", "x = pow  "},
    {"name not followed by a call", "float powr = 1.0;", "float powr = 1.0;"},
    {"inversesqrt untouched", "x = inversesqrt(a);", "x = inversesqrt(a);"},
    {"log2 and log both guarded", "x = log2(a) + log(b);", "x = fxLog2(a) + fxLog(b);"},
    {"log2 with a blank", "x = log2 (a);", "x = fxLog2 (a);"},
    {"every name once",
     "smoothstep(0.,1.,x);normalize(v);sqrt(x);pow(x,y);atan(y,x);log2(x);log(x);",
     "fxSmoothstep(0.,1.,x);fxNormalize(v);fxSqrt(x);fxPow(x,y);fxAtan(y,x);fxLog2(x);fxLog(x);"},
    {"nested calls", "pow(sqrt(pow(a,b)),c)", "fxPow(fxSqrt(fxPow(a,b)),c)"},
    {"non-call occurrence followed by a call", "powx; pow(a,b)", "powx; fxPow(a,b)"},
    {"already rewritten text is stable", "fxPow(a,b) fxSmoothstep(a,b,x) fxLog2(x)",
     "fxPow(a,b) fxSmoothstep(a,b,x) fxLog2(x)"},
    {"comments are text too", "// pow(a) is unsafe", "// fxPow(a) is unsafe"},
    {"case-sensitive", "x = Pow(a) + SQRT(b);", "x = Pow(a) + SQRT(b);"},
    {"atan with one argument", "x = atan(q);", "x = fxAtan(q);"},
    {"empty text", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Rules, NanSafeRewriteTable, ::testing::ValuesIn(kRewriteCases));

TEST(NanSafeRewrite, RewritesOnceEvenWhenReapplied) {
    const std::string once = fx::NanSafeRewrite(shaders::kCommonLibrary);
    EXPECT_EQ(fx::NanSafeRewrite(once), once);
}

TEST(NanSafeRewrite, LeavesNoUnguardedCallInTheRingProgram) {
    // After assembly the only raw calls of the guarded builtins are those inside the NaN-safe
    // block itself, which must stay raw.
    const std::string program =
        fx::AssembleEffectProgram(effects::RyndelFragmentSource(), fx::EffectOptions{true, true, true});
    const std::string block = shaders::kNanSafeBlock;
    const std::size_t rest = program.find(block);
    ASSERT_NE(rest, std::string::npos);
    const std::string rewritten = program.substr(rest + block.size());
    EXPECT_EQ(fx::NanSafeRewrite(rewritten), rewritten);
    for (const char* raw : {" pow(", "(pow(", " sqrt(", "(sqrt(", " normalize(", "(normalize(", " smoothstep(",
                            "(smoothstep(", " atan(", " log("}) {
        EXPECT_EQ(rewritten.find(raw), std::string::npos) << raw;
    }
}

struct TextCase {
    const char* what;
    const char* in;
    const char* out;
};

TEST(ReplaceFirstMain, OnlyTheFirstExactSpelling) {
    const TextCase cases[] = {
        {"plain", "void main()\n{ }", "void fxMainZel()\n{ }"},
        {"only the first", "void main() {} void main() {}", "void fxMainZel() {} void main() {}"},
        {"blank inside the parentheses is not the exact text", "void main( ) {}", "void main( ) {}"},
        {"void parameter is not the exact text", "void main(void) {}", "void main(void) {}"},
        {"first exact one even behind other spellings", "void main( ) {} void main() {}",
         "void main( ) {} void fxMainZel() {}"},
        {"inside a comment counts too", "// void main()\nvoid main() {}", "// void fxMainZel()\nvoid main() {}"},
        {"none", "float f() { return 1.0; }", "float f() { return 1.0; }"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(fx::ReplaceFirstMain(c.in), c.out) << c.what;
}

TEST(ReplaceUvIdentifiers, PlainTextEverywhere) {
    const TextCase cases[] = {
        {"expression", "vec2 uv = i_uv / maxUV;", "vec2 uv = fxUV / maxUV;"},
        {"every occurrence", "i_uv + i_uv*i_uv", "fxUV + fxUV*fxUV"},
        {"comments become fxUV", "// sample at i_uv\nx = i_uv;", "// sample at fxUV\nx = fxUV;"},
        {"longer identifiers are hit", "vec2 i_uv0; my_i_uv", "vec2 fxUV0; my_fxUV"},
        {"adjacent occurrences", "i_uvi_uv", "fxUVfxUV"},
        {"no occurrence", "fxUV0", "fxUV0"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(fx::ReplaceUvIdentifiers(c.in), c.out) << c.what;
}

TEST(FeatureBlock, ExactTextForEverySwitch) {
    EXPECT_EQ(fx::FeatureBlock(true, true, true),
              "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 1\n");
    EXPECT_EQ(fx::FeatureBlock(false, false, false),
              "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n");
    EXPECT_EQ(fx::FeatureBlock(true, false, false),
              "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 0\n");
    EXPECT_EQ(fx::FeatureBlock(false, true, false),
              "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 0\n");
    EXPECT_EQ(fx::FeatureBlock(false, false, true),
              "#define FX_GENERIC_INERTIA 0\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 1\n");
}

TEST(MainPreamble, ExactDeclarations) {
    EXPECT_STREQ(shaders::kMainPreamble,
                 "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\nuniform sampler2D inertiaField;\n"
                 "uniform float fxInertiaPre;\n");
}

TEST(EffectSourceHandlesInertia, SubstringAnywhere) {
    const struct {
        const char* source;
        bool handles;
    } cases[] = {
        {"vec2 v = bodyVel(uv);", true},
        {"vec2 d = inertiaD(uv);", true},
        {"vec2 d = inertiaP(P);", true},
        {"// no inertia here\nvoid main() {}", true},
        {"float Inertia;", false},  // case-sensitive
        {"vec2 v = bodyvel(uv);", false},
        {"void main() { fragColor = vec4(1.0); }", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(fx::EffectSourceHandlesInertia(c.source), c.handles) << c.source;
}

TEST(AssembleEffectProgram, PiecesInOrder) {
    const std::string source = "// effect\nvoid main()\n{\n    fragColor = texture(inputTexture, i_uv);\n}\n";
    const fx::EffectOptions options{true, false, true};
    const std::string program = fx::AssembleEffectProgram(source, options);

    const std::string expected = fx::FeatureBlock(true, false, true) + shaders::kMainPreamble +
                                 shaders::kNanSafeBlock +
                                 fx::NanSafeRewrite(std::string(shaders::kCommonLibrary) +
                                                    "// effect\nvoid fxMainZel()\n{\n    fragColor = "
                                                    "texture(inputTexture, fxUV);\n}\n" +
                                                    shaders::kWrapperMain);
    EXPECT_EQ(program, expected);

    // And the landmarks appear in the documented order.
    const char* const landmarks[] = {"#define FX_GENERIC_INERTIA 1", "#define FX_MAKE_3D 0",
                                     "#define FX_MOTION_REVEAL 1", "vec2 fxUV;",
                                     "uniform float fxInertiaPre;", "float fxPow(float x, float y)",
                                     "// ZelFX common", "// end common", "vec4 make3DPM(", "void hudOver(",
                                     "// effect", "void fxMainZel()", "void main()"};
    std::size_t last = 0;
    for (const char* mark : landmarks) {
        const std::size_t at = program.find(mark, last);
        ASSERT_NE(at, std::string::npos) << mark << " missing or out of order";
        last = at;
    }
    // The wrapper's own i_uv stays: only the effect source is redirected to fxUV.
    EXPECT_NE(program.find("vec2 uv0 = i_uv / maxUV;"), std::string::npos);
}

TEST(AssembleEffectProgram, RingSourceGetsEverySwitch) {
    const std::string source = effects::RyndelFragmentSource();
    EXPECT_FALSE(fx::EffectSourceHandlesInertia(source));
    const std::string program = fx::AssembleEffectProgram(source, {true, true, true});
    EXPECT_EQ(program.rfind(fx::FeatureBlock(true, true, true), 0), 0u);
    EXPECT_EQ(program.find("i_uv", program.find("// OMRA helpers")), program.find("vec2 uv0 = i_uv") + 11)
        << "an i_uv survived in the effect source";
    EXPECT_NE(program.find("vec2 uv = fxUV / maxUV;"), std::string::npos);
    EXPECT_NE(program.find("float band = exp(-fxPow("), std::string::npos);
    EXPECT_NE(program.find("float an = fxAtan(d.y, d.x);"), std::string::npos);
}

TEST(LibraryText, LayoutAndMarkers) {
    const std::string lib = shaders::kCommonLibrary;
    EXPECT_EQ(lib.rfind("// ZelFX common\n", 0), 0u);
    const char* const order[] = {
        "uniform vec2 maxUV;", "uniform sampler2D maskField;", "uniform vec2 fieldTexel;",
        "uniform float beatClock;", "uniform sampler2D motionField;", "vec4 motionAt(",
        "uniform sampler2D physField;", "vec2 bodyVel(", "vec2 inertiaD(", "#define PI 3.14159265359",
        "#define TAU 6.28318530718", "float ASPECT()", "float PX()", "vec2 toP(", "vec2 toUV(", "mat2 rot2(",
        "float hash11(", "float hash21(", "vec2 hash22(", "vec3 hash32(", "float vnoise(", "vec3 _m289(vec3",
        "vec4 _m289(vec4", "vec4 _perm(", "vec4 _tis(", "float snoise(vec3", "float fbm2(", "float fbm3(",
        "float luma(", "vec4 srcPM(", "vec3 srcRGB(", "float maskAt(", "vec4 field(", "vec3 vol3D(",
        "vec4 vol3DPM(", "vec2 fieldGrad(", "vec3 grad4(", "vec3 hex(", "vec4 outPM(", "vec4 safePM(",
        "vec4 over(", "// end common\n", "vec2 bodyVelP(", "vec2 inertiaP(", "vec4 rimTube3(", "vec4 make3DPM(",
        "void hudOver(",
    };
    std::size_t last = 0;
    for (const char* mark : order) {
        const std::size_t at = lib.find(mark, last);
        ASSERT_NE(at, std::string::npos) << mark << " missing or out of order";
        last = at;
    }
    EXPECT_EQ(lib.back(), '\n');
}

TEST(HelperBlockText, LayoutAndMarkers) {
    const std::string block = shaders::kHelperBlock;
    EXPECT_EQ(block.rfind("// OMRA helpers\n#define SETUP ", 0), 0u);
    const char* const order[] = {"vec3 S(",         "float LU(",       "float tick(",    "float grain(",
                                 "vec3 rgb2hsv(",   "vec3 hsv2rgb(",   "vec3 hueRGB(",   "float contrastF(",
                                 "float edgeMag(",  "vec3 blurR(",     "vec2 vor(",      "vec4 finish(",
                                 "// end OMRA helpers\n"};
    std::size_t last = 0;
    for (const char* mark : order) {
        const std::size_t at = block.find(mark, last);
        ASSERT_NE(at, std::string::npos) << mark << " missing or out of order";
        last = at;
    }
    // SETUP is one line: a macro continued by accident would swallow the next function.
    const std::size_t setup = block.find("#define SETUP ");
    EXPECT_LT(block.find('\n', setup), block.find("vec3 S("));
    EXPECT_EQ(block.find('\\'), std::string::npos);
}

TEST(RyndelSourceText, HelperBlockFirstThenRampThenMain) {
    const std::string source = effects::RyndelFragmentSource();
    EXPECT_EQ(source.rfind(shaders::kHelperBlock, 0), 0u);
    const std::size_t ramp = source.find("const vec3 RYNR[16]");
    const std::size_t at = source.find("vec3 RYNR_at(float x)");
    const std::size_t main = source.find("void main()");
    EXPECT_LT(std::string(shaders::kHelperBlock).size() - 1, ramp);
    EXPECT_LT(ramp, at);
    EXPECT_LT(at, main);
    EXPECT_EQ(source.find("void main()", main + 1), std::string::npos);
}

}  // namespace

// The parameter half of FinishEffect: the framework's table behind the effect's own parameters,
// the motion-group and inertia rules, the options and the mask presets. No GL: construction only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/OMRA_Ryndel.h"
#include "framework/FXBase.h"
#include "framework/debris/Materials.h"

namespace {

const char* kPlainSource = "void main()\n{\n    fragColor = texture(inputTexture, i_uv);\n}\n";

// A test effect: its own sliders (by name), then FinishEffect with the given arguments.
class TestEffect : public FXBase {
public:
    TestEffect(const std::vector<std::string>& own, const std::string& source, bool make3D, int autoMaterial,
               int maskPreset) {
        for (const auto& name : own) AddParam(ffglqs::ParamRange::Create(name, 0.5f, {0.0f, 1.0f}));
        FinishEffect(source, make3D, autoMaterial, maskPreset);
    }
    FFResult Render(FFGLProcessGL* frame) override { return FXBase::Render(frame); }
};

std::vector<std::string> Names(const ffglqs::Plugin& p) {
    std::vector<std::string> names;
    for (const auto& param : p.GetParams()) names.push_back(param->GetName());
    return names;
}

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

int IndexOf(const ffglqs::Plugin& p, const std::string& name) {
    const auto names = Names(p);
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

}  // namespace

TEST(FinishEffect, RingEffectListsTwentyFourParametersWithDisplayNames) {
    OMRA_Ryndel ring;
    const std::vector<std::string> expected = {
        "Center_X",     "Center_Y",  "Radius", "Thickness",   "Swirl",    "Speed",
        "Outline",      "Volume_3D", "Mix",    "Motion_Mode", "Motion",   "Motion_Sens",
        "Motion_Decay", "Studio_3D", "Debris", "Collide",     "Ground",   "Material",
        "Edge_Smooth",  "Inertia",   "Scope",  "Mask_Source", "Luma_Key", "Render_Scale"};
    ASSERT_EQ(Names(ring), expected);
    ASSERT_EQ(ring.GetNumParams(), 24u);
    for (FFUInt32 i = 0; i < 24; ++i) {
        std::string shown = expected[i];
        for (char& c : shown)
            if (c == '_') c = ' ';
        ASSERT_NE(ring.GetParamDisplayName(i), nullptr);
        EXPECT_EQ(std::string(ring.GetParamDisplayName(i)), shown) << expected[i];
        EXPECT_EQ(std::string(ring.GetParamName(i)), expected[i]);  // the uniform name keeps underscores
    }
    const auto& o = ring.GetOptions();
    EXPECT_TRUE(o.motionGroup);
    EXPECT_TRUE(o.genericInertia);
    EXPECT_TRUE(o.make3D);
    EXPECT_EQ(o.autoMaterial, debris::MaterialIndex("Gas Fire"));
    const std::string& text = ring.GetFragmentShaderText();
    EXPECT_TRUE(Has(text, "#define FX_GENERIC_INERTIA 1"));
    EXPECT_TRUE(Has(text, "#define FX_MAKE_3D 1"));
    EXPECT_TRUE(Has(text, "#define FX_MOTION_REVEAL 1"));
    EXPECT_TRUE(Has(text, "void fxMainZel()"));
    EXPECT_EQ(ring.GetMinInputs(), 1u);
    EXPECT_EQ(ring.GetMaxInputs(), 1u);
}

TEST(FinishEffect, RingEffectOwnSlidersHaveTheirRangesAndDefaults) {
    OMRA_Ryndel ring;
    struct Row {
        const char* name;
        float min, max, def;
    } const rows[] = {{"Center_X", 0, 1, 0.5f},  {"Center_Y", 0, 1, 0.5f}, {"Radius", 0.05f, 0.8f, 0.33f},
                      {"Thickness", 0, 1, 0.5f}, {"Swirl", 0, 3, 1},       {"Speed", 0, 3, 0.6f},
                      {"Outline", 0, 1, 0.6f},   {"Volume_3D", 0, 1, 0},   {"Mix", 0, 1, 1}};
    for (FFUInt32 i = 0; i < 9; ++i) {
        float mn = -1, mx = -1, def = -1;
        ASSERT_TRUE(ring.GetParamRange(i, mn, mx)) << rows[i].name;
        ASSERT_TRUE(ring.GetParamDefault(i, def));
        EXPECT_EQ(ring.GetParamType(i), static_cast<FFUInt32>(FF_TYPE_STANDARD)) << rows[i].name;
        EXPECT_FLOAT_EQ(mn, rows[i].min) << rows[i].name;
        EXPECT_FLOAT_EQ(mx, rows[i].max) << rows[i].name;
        EXPECT_FLOAT_EQ(def, rows[i].def) << rows[i].name;
    }
}

TEST(FinishEffect, FrameworkRowsHaveTheirKindsRangesLabelsAndDefaults) {
    OMRA_Ryndel ring;
    struct Row {
        const char* name;
        bool option;
        float min, max, def;
        std::vector<std::string> labels;
    };
    const std::vector<Row> rows = {
        {"Motion_Mode", true, 0, 0, 0, {"No Motion", "Motion"}},
        {"Motion", false, 0, 1, 1, {}},
        {"Motion_Sens", false, 0, 1, 0.6f, {}},
        {"Motion_Decay", false, 0, 0.99f, 0.92f, {}},
        {"Studio_3D", false, 0, 1, 0, {}},
        {"Debris", false, 0, 1, 0.35f, {}},
        {"Collide", false, 0, 1, 1, {}},
        {"Ground", false, 0, 1, 1, {}},
        {"Material", true, 0, 0, 0, debris::MaterialOptionLabels()},
        {"Edge_Smooth", false, 0, 1, 0.8f, {}},
        {"Inertia", false, 0, 2, 1, {}},
        {"Scope", true, 0, 0, 1, {"Full Frame", "Person"}},
        {"Mask_Source", true, 0, 0, 0, {"Alpha (Vorlith)", "Luma Key"}},
        {"Luma_Key", false, 0, 1, 0.12f, {}},
        {"Render_Scale", true, 0, 0, 0, {"Auto", "Full", "75%", "50%"}},
    };
    for (size_t k = 0; k < rows.size(); ++k) {
        const Row& r = rows[k];
        const FFUInt32 i = static_cast<FFUInt32>(9 + k);
        ASSERT_EQ(std::string(ring.GetParamName(i)), r.name);
        float def = -1;
        ASSERT_TRUE(ring.GetParamDefault(i, def));
        EXPECT_FLOAT_EQ(def, r.def) << r.name;
        float value = -1;
        ASSERT_TRUE(ring.GetFloatParameter(i, value));
        EXPECT_FLOAT_EQ(value, r.def) << r.name << ": the current value starts at the default";
        if (r.option) {
            EXPECT_EQ(ring.GetParamType(i), static_cast<FFUInt32>(FF_TYPE_OPTION)) << r.name;
            FFUInt32 count = 0;
            ASSERT_TRUE(ring.GetNumParamElements(i, count));
            ASSERT_EQ(count, r.labels.size()) << r.name;
            for (FFUInt32 e = 0; e < count; ++e) {
                EXPECT_EQ(std::string(ring.GetParamElementName(i, e)), r.labels[e]) << r.name;
            }
        } else {
            EXPECT_EQ(ring.GetParamType(i), static_cast<FFUInt32>(FF_TYPE_STANDARD)) << r.name;
            float mn = -1, mx = -1;
            ASSERT_TRUE(ring.GetParamRange(i, mn, mx));
            EXPECT_FLOAT_EQ(mn, r.min) << r.name;
            EXPECT_FLOAT_EQ(mx, r.max) << r.name;
        }
    }
}

TEST(FinishEffect, OwnMotionSensSuppressesTheMotionGroup) {
    TestEffect own({"Amount", "Motion_Sens"}, kPlainSource, true, 0, 0);
    for (const char* name : {"Motion_Mode", "Motion", "Motion_Decay"})
        EXPECT_EQ(IndexOf(own, name), -1) << name;
    EXPECT_EQ(IndexOf(own, "Motion_Sens"), 1);  // only the effect's own
    EXPECT_FALSE(own.GetOptions().motionGroup);
    EXPECT_TRUE(Has(own.GetFragmentShaderText(), "#define FX_MOTION_REVEAL 0"));
    EXPECT_EQ(own.GetNumParams(), 2u + 11u);
    EXPECT_EQ(std::string(own.GetParamName(2)), "Studio_3D");

    // Any other of the four names leaves the group in place (and the list then has that name twice).
    for (const char* other : {"Motion", "Motion_Mode", "Motion_Decay"}) {
        TestEffect e({other}, kPlainSource, true, 0, 0);
        EXPECT_TRUE(e.GetOptions().motionGroup) << other;
        EXPECT_TRUE(Has(e.GetFragmentShaderText(), "#define FX_MOTION_REVEAL 1")) << other;
        EXPECT_EQ(std::string(e.GetParamName(1)), "Motion_Mode") << other;
        EXPECT_EQ(e.GetNumParams(), 1u + 15u) << other;
    }
    // An effect without parameters gets the group too.
    TestEffect none({}, kPlainSource, true, 0, 0);
    EXPECT_TRUE(none.GetOptions().motionGroup);
    EXPECT_EQ(none.GetNumParams(), 15u);
}

TEST(FinishEffect, Without3DThereIsNoStudio3DAndTheRestKeepsItsOrder) {
    TestEffect flat({"Amount"}, kPlainSource, false, 0, 0);
    OMRA_Ryndel ring;
    EXPECT_EQ(IndexOf(flat, "Studio_3D"), -1);
    EXPECT_FALSE(flat.GetOptions().make3D);
    EXPECT_TRUE(Has(flat.GetFragmentShaderText(), "#define FX_MAKE_3D 0"));
    auto framework = Names(ring);
    framework.erase(framework.begin(), framework.begin() + 9);
    framework.erase(framework.begin() + 4);  // "Studio_3D"
    auto names = Names(flat);
    names.erase(names.begin());
    EXPECT_EQ(names, framework);
    EXPECT_EQ(flat.GetNumParams(), 1u + 14u);
}

TEST(FinishEffect, AutoMaterialIsClampedToThePresetRange) {
    const int last = debris::kMaterialCount - 1;
    struct Case {
        int given, stored;
    } const cases[] = {{last + 3, last}, {-3, 0}, {0, 0}, {last, last}, {last - 1, last - 1}};
    for (const Case& c : cases) {
        TestEffect e({}, kPlainSource, false, c.given, 0);
        EXPECT_EQ(e.GetOptions().autoMaterial, c.stored) << c.given;
    }
}

TEST(FinishEffect, MaskPresetChoosesScopeAndMaskSourceDefaults) {
    struct Case {
        int preset;
        float scope, source;
    } const cases[] = {{0, 1, 0}, {1, 1, 1}, {2, 0, 0}, {5, 1, 0}, {-1, 1, 0}};
    for (const Case& c : cases) {
        TestEffect e({}, kPlainSource, false, 0, c.preset);
        float scope = -1, source = -1;
        ASSERT_TRUE(e.GetParamDefault(static_cast<FFUInt32>(IndexOf(e, "Scope")), scope));
        ASSERT_TRUE(e.GetParamDefault(static_cast<FFUInt32>(IndexOf(e, "Mask_Source")), source));
        EXPECT_FLOAT_EQ(scope, c.scope) << "preset " << c.preset;
        EXPECT_FLOAT_EQ(source, c.source) << "preset " << c.preset;
        EXPECT_FLOAT_EQ(e.ParamValue("Scope", -1.0f), c.scope) << "preset " << c.preset;
    }
}

TEST(FinishEffect, InertiaOwnershipIsAPlainTextSearch) {
    struct Case {
        const char* source;
        bool generic;
    } const cases[] = {
        {"void main()\n{\n    fragColor = vec4(0.0);\n}\n", true},
        {"// we do our own inertia here\nvoid main()\n{\n    fragColor = vec4(0.0);\n}\n", false},
        {"void main()\n{\n    vec2 v = bodyVel(fxUV);\n    fragColor = vec4(v, 0.0, 1.0);\n}\n", false},
        {"void main()\n{\n    fragColor = vec4(inertiaD(fxUV), 0.0, 1.0);\n}\n", false},
        {"// Inertia with a capital letter does not count\nvoid main()\n{\n    fragColor = vec4(0.0);\n}\n",
         true},
    };
    for (const Case& c : cases) {
        TestEffect e({}, c.source, false, 0, 0);
        EXPECT_EQ(e.GetOptions().genericInertia, c.generic) << c.source;
        EXPECT_TRUE(Has(e.GetFragmentShaderText(),
                        c.generic ? "#define FX_GENERIC_INERTIA 1" : "#define FX_GENERIC_INERTIA 0"));
        EXPECT_NE(IndexOf(e, "Inertia"), -1) << "the parameter exists either way";
    }
}

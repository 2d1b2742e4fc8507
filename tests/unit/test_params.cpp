// Parameter model of the quick-start layer: how host values are stored, displayed and found, and
// what the manager reports for each kind. No GL is needed for any of it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ffgl/FFGLQuickStart.h"

namespace {

class ParamEffect : public ffglqs::Effect {
public:
    ParamEffect() {
        AddParam(ffglqs::ParamRange::Create("Speed", 0.5f, {0.0f, 2.0f}));
        AddParam(ffglqs::ParamOption::Create("Mode", {"One", "Two", "Three"}, 1));
        AddParam(ffglqs::ParamRange::Create("speed", 0.25f, {-1.0f, 1.0f}));
        AddParam(ffglqs::ParamRange::Create("Speed", 0.75f, {0.0f, 1.0f}));  // a second, shadowed "Speed"
        SetParamDisplayName(1, "Mode Name", false);
        SetParamDisplayName(2, "Lower Speed", true);
        SetFragmentShader("void main() { fragColor = vec4(0.0); }\n");
    }
    FFResult Render(FFGLProcessGL*) override { return FF_SUCCESS; }
    using Plugin::GetParam;
};

constexpr FFUInt32 kSlider = 0, kOption = 1;

TEST(Params, OptionStoresOnlyValuesThatNameALabel) {
    struct Case {
        float sent;
        float stored;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.0f, 0.0f}, {2.0f, 2.0f}, {2.7f, 2.7f},  {2.999f, 2.999f}, {3.0f, 0.0f},
        {3.5f, 0.0f}, {1e9f, 0.0f}, {-1.0f, 0.0f}, {nan, 0.0f},      {inf, 0.0f},
    };
    ParamEffect fx;
    for (const Case& c : cases) {
        ASSERT_EQ(fx.SetFloatParameter(kOption, 1.0f), FF_SUCCESS);
        EXPECT_EQ(fx.SetFloatParameter(kOption, c.sent), FF_SUCCESS) << c.sent;
        float got = -99.0f;
        ASSERT_TRUE(fx.GetFloatParameter(kOption, got));
        EXPECT_EQ(got, c.stored) << "sent " << c.sent;
    }
}

TEST(Params, SliderStoresWhatTheHostSends) {
    ParamEffect fx;
    for (const float v : {0.0f, 0.5f, 1.9f, 7.0f, -3.0f}) {
        ASSERT_EQ(fx.SetFloatParameter(kSlider, v), FF_SUCCESS);
        float got = -99.0f;
        ASSERT_TRUE(fx.GetFloatParameter(kSlider, got));
        EXPECT_EQ(got, v);
    }
}

TEST(Params, DisplayIsSixDecimalsCutTo16Characters) {
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.5f, "0.500000"},
        {-0.25f, "-0.250000"},
        {123456792.0f, "123456792.000000"},  // exactly 16 characters: kept whole
        {1e20f, "1000000020040877"},         // "100000002004087734272.000000" cut
    };
    ParamEffect fx;
    for (const Case& c : cases) {
        ASSERT_EQ(fx.SetFloatParameter(kSlider, c.value), FF_SUCCESS);
        const char* text = fx.GetParameterDisplay(kSlider);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
    }
    ASSERT_EQ(fx.SetFloatParameter(kOption, 2.0f), FF_SUCCESS);
    EXPECT_STREQ(fx.GetParameterDisplay(kOption), "2.000000");
}

TEST(Params, IndexOutsideTheListFailsAndChangesNothing) {
    ParamEffect fx;
    const FFUInt32 n = fx.GetNumParams();
    ASSERT_EQ(n, 4u);
    std::vector<float> before;
    for (FFUInt32 i = 0; i < n; ++i) {
        float v = 0;
        ASSERT_TRUE(fx.GetFloatParameter(i, v));
        before.push_back(v);
    }
    for (const FFUInt32 bad : {n, n + 1, 1000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(fx.SetFloatParameter(bad, 0.9f), FF_FAIL);
        float v = -7.0f;
        EXPECT_FALSE(fx.GetFloatParameter(bad, v));
        EXPECT_EQ(v, -7.0f);
        EXPECT_EQ(fx.GetParameterDisplay(bad), nullptr);
        EXPECT_EQ(fx.SetTextParameter(bad, "x"), FF_FAIL);
        EXPECT_EQ(fx.GetParamName(bad), nullptr);
        EXPECT_EQ(fx.GetParamType(bad), FF_FAIL);
    }
    for (FFUInt32 i = 0; i < n; ++i) {
        float v = 0;
        ASSERT_TRUE(fx.GetFloatParameter(i, v));
        EXPECT_EQ(v, before[i]) << "index " << i;
    }
}

TEST(Params, LookupByNameIsExactCaseSensitiveFirstMatch) {
    ParamEffect fx;
    ASSERT_EQ(fx.SetFloatParameter(0, 1.5f), FF_SUCCESS);
    ASSERT_EQ(fx.SetFloatParameter(3, 0.1f), FF_SUCCESS);
    auto speed = fx.GetParam(std::string("Speed"));
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed, fx.GetParam(FFUInt32{0}));
    EXPECT_EQ(speed->GetValue(), 1.5f);
    auto lower = fx.GetParam(std::string("speed"));
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(lower->GetValue(), 0.25f);
    for (const char* missing : {"Spee", "Speed ", " Speed", "SPEED", "", "Mode Name"}) {
        EXPECT_EQ(fx.GetParam(std::string(missing)), nullptr) << "'" << missing << "'";
    }
}

TEST(Params, ManagerDescribesEachKindForTheHost) {
    ParamEffect fx;
    EXPECT_EQ(fx.GetParamType(kSlider), static_cast<FFUInt32>(FF_TYPE_STANDARD));
    EXPECT_EQ(fx.GetParamType(kOption), static_cast<FFUInt32>(FF_TYPE_OPTION));
    float lo = 0, hi = 0, def = 0;
    ASSERT_TRUE(fx.GetParamRange(kSlider, lo, hi));
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 2.0f);
    ASSERT_TRUE(fx.GetParamDefault(kSlider, def));
    EXPECT_EQ(def, 0.5f);
    ASSERT_TRUE(fx.GetParamDefault(kOption, def));
    EXPECT_EQ(def, 1.0f);  // the default label's index

    FFUInt32 count = 0;
    ASSERT_TRUE(fx.GetNumParamElements(kOption, count));
    EXPECT_EQ(count, 3u);
    ASSERT_TRUE(fx.GetNumParamElements(kSlider, count));
    EXPECT_EQ(count, 1u);
    const char* labels[] = {"One", "Two", "Three"};
    for (FFUInt32 e = 0; e < 3; ++e) {
        EXPECT_STREQ(fx.GetParamElementName(kOption, e), labels[e]);
        float v = -1;
        ASSERT_TRUE(fx.GetParamElementValue(kOption, e, v));
        EXPECT_EQ(v, static_cast<float>(e));
    }
    EXPECT_EQ(fx.GetParamElementName(kOption, 3), nullptr);

    // Display names: set ones shown, unset ones fall back to the name; the name itself stays.
    EXPECT_STREQ(fx.GetParamDisplayName(kOption), "Mode Name");
    EXPECT_STREQ(fx.GetParamName(kOption), "Mode");
    EXPECT_STREQ(fx.GetParamDisplayName(kSlider), "Speed");
    // Only the change made with host notification on is queued as an event.
    ASSERT_EQ(fx.NumPendingParamEvents(), 1u);
    FFParamEvent ev[4]{};
    ASSERT_EQ(fx.TakeParamEvents(ev, 4), 1u);
    EXPECT_EQ(ev[0].ParameterNumber, 2u);
    EXPECT_EQ(ev[0].eventFlags, FF_EVENT_FLAG_DISPLAY_NAME);
    EXPECT_EQ(fx.NumPendingParamEvents(), 0u);
}

TEST(Params, OptionDefaultBeyondTheLabelsFallsBackToTheFirst) {
    ffglqs::ParamOption option("Pick", {"A", "B"}, 5);
    EXPECT_EQ(option.GetValue(), 0.0f);
    EXPECT_EQ(option.GetDefaultIndex(), 0u);
}

TEST(Params, ElementValueOfAnOptionIsPerInstanceAndReported) {
    ParamEffect fx;
    EXPECT_EQ(fx.SetParamElementValue(kOption, 2, 7.5f), FF_SUCCESS);
    float v = 0;
    ASSERT_TRUE(fx.GetParamElementValue(kOption, 2, v));
    EXPECT_EQ(v, 7.5f);
    EXPECT_EQ(fx.SetParamElementValue(kOption, 3, 1.0f), FF_FAIL);
    EXPECT_EQ(fx.SetParamElementValue(99, 0, 1.0f), FF_FAIL);
    // A slider's only element is the parameter itself.
    EXPECT_EQ(fx.SetParamElementValue(kSlider, 0, 1.25f), FF_SUCCESS);
    ASSERT_TRUE(fx.GetFloatParameter(kSlider, v));
    EXPECT_EQ(v, 1.25f);
    EXPECT_EQ(fx.SetParamElementValue(kSlider, 1, 1.0f), FF_FAIL);
    FFParamEvent ev[2]{};
    ASSERT_EQ(fx.TakeParamEvents(ev, 2), 2u);  // the display-name event of construction, then ours
    EXPECT_EQ(ev[1].ParameterNumber, kOption);
    EXPECT_EQ(ev[1].eventFlags, FF_EVENT_FLAG_ELEMENTS);
}

}  // namespace

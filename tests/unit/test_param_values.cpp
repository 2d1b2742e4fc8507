// Parameters and values as text, without GL: parsing, parameter lookup, value resolution
// against kinds and ranges, the parameter table; and the host clock.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "host/driver/ParamValues.h"
#include "host/driver/RenderSession.h"

using namespace zelhost;

namespace {

std::vector<ParamInfo> PanelParams() {
    std::vector<ParamInfo> ps(5);
    ps[0].index = 0;
    ps[0].name = "Radius";
    ps[0].displayName = "Radius";
    ps[0].type = FF_TYPE_STANDARD;
    ps[0].min = 0.05f;
    ps[0].max = 1.5f;
    ps[0].defaultValue = 0.4f;
    ps[1].index = 1;
    ps[1].name = "Material";
    ps[1].displayName = "Material";
    ps[1].type = FF_TYPE_OPTION;
    ps[1].elements = {{"Stone", 0.0f}, {"Gas Fire", 1.0f}, {"Glass", 2.0f}};
    ps[1].defaultValue = 2.0f;
    ps[1].min = 0.0f;
    ps[1].max = 2.0f;
    ps[2].index = 2;
    ps[2].name = "Edge_Smooth";
    ps[2].displayName = "Edge Smooth";
    ps[2].type = FF_TYPE_BOOLEAN;
    ps[3].index = 3;
    ps[3].name = "Count";
    ps[3].displayName = "Count";
    ps[3].type = FF_TYPE_INTEGER;
    ps[3].min = 1.0f;
    ps[3].max = 8.0f;
    ps[4].index = 4;
    ps[4].name = "Caption";
    ps[4].displayName = "Caption";
    ps[4].type = FF_TYPE_TEXT;
    ps[4].defaultText = "hi";
    return ps;
}

}  // namespace

TEST(ParseSize, AcceptsWidthByHeightAndRejectsTheRest) {
    struct Case {
        const char* text;
        bool ok;
        int w, h;
    };
    const Case cases[] = {
        {"1280x720", true, 1280, 720}, {"64X36", true, 64, 36},   {"1x1", true, 1, 1},
        {"16384x2", true, 16384, 2},   {"16385x2", false, 0, 0},  {"0x720", false, 0, 0},
        {"-4x4", false, 0, 0},         {"1280", false, 0, 0},     {"1280x", false, 0, 0},
        {"x720", false, 0, 0},         {"12a0x720", false, 0, 0}, {"1280x720x3", false, 0, 0},
        {" 1280x720", false, 0, 0},    {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        int w = -1, h = -1;
        std::string err;
        EXPECT_EQ(ParseSize(c.text, w, h, err), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(w, c.w) << c.text;
            EXPECT_EQ(h, c.h) << c.text;
        } else {
            EXPECT_NE(err.find(c.text), std::string::npos) << "message names the text: " << err;
        }
    }
}

TEST(SplitAssignment, SplitsAtTheFirstEquals) {
    std::string n, v, err;
    ASSERT_TRUE(SplitAssignment("Material=Gas Fire", n, v, err));
    EXPECT_EQ(n, "Material");
    EXPECT_EQ(v, "Gas Fire");
    ASSERT_TRUE(SplitAssignment("Caption=a=b", n, v, err));
    EXPECT_EQ(n, "Caption");
    EXPECT_EQ(v, "a=b");
    ASSERT_TRUE(SplitAssignment("Caption=", n, v, err));
    EXPECT_EQ(v, "");
    EXPECT_FALSE(SplitAssignment("Radius", n, v, err));
    EXPECT_FALSE(SplitAssignment("=0.5", n, v, err));
}

TEST(FindParameter, ByNameThenDisplayName) {
    const auto ps = PanelParams();
    ASSERT_NE(FindParameter(ps, "Edge_Smooth"), nullptr);
    EXPECT_EQ(FindParameter(ps, "Edge_Smooth")->index, 2u);
    ASSERT_NE(FindParameter(ps, "Edge Smooth"), nullptr);
    EXPECT_EQ(FindParameter(ps, "Edge Smooth")->index, 2u);
    EXPECT_EQ(FindParameter(ps, "radius"), nullptr) << "names are exact";
    EXPECT_EQ(FindParameter(ps, "Radiu"), nullptr);
}

TEST(UnknownParameterMessage, NamesTheCulpritSuggestsAndLists) {
    const auto ps = PanelParams();
    const std::string typo = UnknownParameterMessage(ps, "Radus");
    EXPECT_NE(typo.find("'Radus'"), std::string::npos) << typo;
    EXPECT_NE(typo.find("did you mean 'Radius'"), std::string::npos) << typo;
    EXPECT_NE(typo.find("Material"), std::string::npos) << "lists the parameters: " << typo;
    const std::string far = UnknownParameterMessage(ps, "Zoom");
    EXPECT_EQ(far.find("did you mean"), std::string::npos) << "no wild guesses: " << far;
}

TEST(ResolveParameterValue, KindsRangesAndLabels) {
    const auto ps = PanelParams();
    struct Case {
        int param;
        const char* text;
        bool ok;
        float value;
        const char* inMessage;  // for failures: the message must contain this
    };
    const Case cases[] = {
        {0, "0.4", true, 0.4f, nullptr},
        {0, "0.05", true, 0.05f, nullptr},
        {0, "1.5", true, 1.5f, nullptr},
        {0, "1.6", false, 0, "0.05 .. 1.5"},
        {0, "0", false, 0, "out of range"},
        {0, "wide", false, 0, "number"},
        {0, "nan", false, 0, "Radius"},
        {0, "inf", false, 0, "Radius"},
        {0, "", false, 0, "Radius"},
        {1, "Gas Fire", true, 1.0f, nullptr},
        {1, "Glass", true, 2.0f, nullptr},
        {1, "0", true, 0.0f, nullptr},
        {1, "2", true, 2.0f, nullptr},
        {1, "3", false, 0, "'Gas Fire'"},
        {1, "gas fire", false, 0, "'gas fire'"},
        {1, "Lava", false, 0, "Material"},
        {2, "on", true, 1.0f, nullptr},
        {2, "Off", true, 0.0f, nullptr},
        {2, "1", true, 1.0f, nullptr},
        {2, "maybe", false, 0, "Edge_Smooth"},
        {3, "4", true, 4.0f, nullptr},
        {3, "4.5", false, 0, "whole"},
        {3, "9", false, 0, "1 .. 8"},
    };
    for (const Case& c : cases) {
        ResolvedValue v;
        std::string err;
        const bool ok = ResolveParameterValue(ps[c.param], c.text, v, err);
        EXPECT_EQ(ok, c.ok) << ps[c.param].name << "=" << c.text << " : " << err;
        if (ok && c.ok) {
            EXPECT_FALSE(v.isText);
            EXPECT_FLOAT_EQ(v.value, c.value) << ps[c.param].name << "=" << c.text;
        }
        if (!ok && c.inMessage) {
            EXPECT_NE(err.find(c.inMessage), std::string::npos) << err;
        }
        if (!ok) {
            EXPECT_NE(err.find(ps[c.param].name), std::string::npos) << "names the parameter: " << err;
        }
    }
}

TEST(ResolveParameterValue, OptionLabelsMapToTheirElementValues) {
    // Element values need not be the index; a label must send the value the plug-in gave for it.
    ParamInfo p;
    p.name = "Mode";
    p.type = FF_TYPE_OPTION;
    p.elements = {{"Low", 10.0f}, {"High", 20.0f}};
    ResolvedValue v;
    std::string err;
    ASSERT_TRUE(ResolveParameterValue(p, "High", v, err));
    EXPECT_FLOAT_EQ(v.value, 20.0f);
    ASSERT_TRUE(ResolveParameterValue(p, "0", v, err));
    EXPECT_FLOAT_EQ(v.value, 10.0f);
}

TEST(ResolveParameterValue, TextKindsPassTheTextThrough) {
    const auto ps = PanelParams();
    ResolvedValue v;
    std::string err;
    ASSERT_TRUE(ResolveParameterValue(ps[4], "hello = world", v, err));
    EXPECT_TRUE(v.isText);
    EXPECT_EQ(v.text, "hello = world");
}

TEST(ParameterTable, ShowsKindsRangesLabelsAndDefaultsAsAPanelWould) {
    const std::string table = FormatParameterTable(PanelParams());
    EXPECT_NE(table.find("display name"), std::string::npos);
    EXPECT_NE(table.find("0.05 .. 1.5"), std::string::npos) << table;
    EXPECT_NE(table.find("Stone | Gas Fire | Glass"), std::string::npos) << table;
    EXPECT_NE(table.find("Edge Smooth"), std::string::npos) << table;
    EXPECT_NE(table.find("'hi'"), std::string::npos) << table;
    // The option's default is shown as its label, the slider's as a number.
    std::string materialRow, radiusRow;
    std::size_t pos = 0;
    while (pos < table.size()) {
        const std::size_t end = table.find('\n', pos);
        const std::string line = table.substr(pos, end - pos);
        if (line.rfind("1  Material", 0) == 0) materialRow = line;
        if (line.rfind("0  Radius", 0) == 0) radiusRow = line;
        pos = end + 1;
    }
    ASSERT_FALSE(materialRow.empty()) << table;
    EXPECT_EQ(materialRow.substr(materialRow.size() - 5), "Glass") << materialRow;
    EXPECT_EQ(radiusRow.substr(radiusRow.size() - 3), "0.4") << radiusRow;
    EXPECT_EQ(FormatParameterValue(PanelParams()[1], 1.0f), "Gas Fire");
    EXPECT_EQ(FormatParameterValue(PanelParams()[2], 1.0f), "on");
}

TEST(HostClock, TimeIsFrameOverFpsAndBarPhaseWrapsEveryFourBeats) {
    EXPECT_DOUBLE_EQ(RenderSession::HostTime(0, 30.0), 0.0);
    EXPECT_DOUBLE_EQ(RenderSession::HostTime(45, 30.0), 1.5);
    // 120 bpm: a bar of four beats lasts 2 s.
    EXPECT_FLOAT_EQ(RenderSession::BarPhase(0.0, 120.0f), 0.0f);
    EXPECT_FLOAT_EQ(RenderSession::BarPhase(0.5, 120.0f), 0.25f);
    EXPECT_FLOAT_EQ(RenderSession::BarPhase(3.0, 120.0f), 0.5f);
    EXPECT_FLOAT_EQ(RenderSession::BarPhase(1.0, 60.0f), 0.25f);
    for (double t = 0.0; t < 20.0; t += 0.37) {
        const float p = RenderSession::BarPhase(t, 133.0f);
        EXPECT_GE(p, 0.0f);
        EXPECT_LT(p, 1.0f);
    }
}

TEST(ResolveParameterValue, ALabelInTheWrongCaseOrWithUnderscoresGetsADidYouMean) {
    ParamInfo p;
    p.name = "Material";
    p.type = FF_TYPE_OPTION;
    p.elements = {{"Sparks", 0.0f}, {"Leaf Paper", 1.0f}, {"Gas Fire", 2.0f}};
    struct Case {
        const char* typed;
        const char* meant;  // "" : no suggestion
    };
    const Case cases[] = {{"sparks", "Sparks"},         {"Leaf_Paper", "Leaf Paper"},
                          {"leaf-paper", "Leaf Paper"}, {"GAS FIRE", "Gas Fire"},
                          {"Sparkz", "Sparks"},         {"Thunderstorm", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ResolvedValue v;
        std::string err;
        // Still refused: a near label is suggested, never silently taken.
        EXPECT_FALSE(ResolveParameterValue(p, c.typed, v, err));
        EXPECT_NE(err.find(std::string("no option '") + c.typed + "'"), std::string::npos) << err;
        if (*c.meant)
            EXPECT_NE(err.find(std::string("(did you mean '") + c.meant + "'?)"), std::string::npos) << err;
        else
            EXPECT_EQ(err.find("did you mean"), std::string::npos) << "no wild guesses: " << err;
        EXPECT_NE(err.find("'Sparks', 'Leaf Paper', 'Gas Fire'"), std::string::npos)
            << "labels listed: " << err;
    }
}

namespace {

// A long list of labels continues under its own column instead of running past the edge; every
// label stays, in order, and the rows of the other parameters keep one line each.
TEST(ParameterTable, ALongListOfLabelsWrapsWithinTheWidth) {
    auto ps = PanelParams();
    ps[1].elements.clear();
    const char* names[] = {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire",
                           "Light", "Sparks", "Sand Dust", "Digital"};
    for (int i = 0; i < 12; ++i) ps[1].elements.push_back({names[i], static_cast<float>(i)});
    ps[1].max = 11.0f;
    ps[1].defaultValue = 0.0f;
    for (const std::size_t width : {std::size_t(100), std::size_t(80), std::size_t(72)}) {
        SCOPED_TRACE(width);
        const std::string table = FormatParameterTable(ps, width);
        std::vector<std::string> lines;
        std::istringstream in(table);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        for (const std::string& line : lines) EXPECT_LE(line.size(), width) << line;
        EXPECT_GT(lines.size(), ps.size() + 1) << "the labels took more than one line\n" << table;
        // The labels in order, each whole (a label is never split across lines).
        std::size_t at = 0;
        for (const char* n : names) {
            const std::size_t found = table.find(n, at);
            ASSERT_NE(found, std::string::npos) << n << "\n" << table;
            at = found + std::strlen(n);
        }
        // Continuation lines start blank under the other columns.
        std::size_t continued = 0;
        for (const std::string& line : lines) continued += line.rfind("    ", 0) == 0 ? 1 : 0;
        EXPECT_EQ(continued, lines.size() - ps.size() - 1) << table;
    }
}

TEST(CountOf, OneIsSingular) {
    struct Case {
        long long n;
        const char* expected;
    };
    for (const Case& c : {Case{0, "0 parameters"}, Case{1, "1 parameter"}, Case{2, "2 parameters"},
                          Case{24, "24 parameters"}})
        EXPECT_EQ(CountOf(c.n, "parameter"), c.expected);
}

}  // namespace

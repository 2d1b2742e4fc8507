// The GL-free parts of zel-preview and presets: the preset file (round trip bit for bit, options
// by label, the errors --set gives), the script parser, the file watch that notices a rebuild,
// values carried to a new build by name, and the letterbox.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/driver/Preset.h"
#include "host/preview/FileWatch.h"
#include "host/preview/LivePlugin.h"
#include "host/preview/OutputView.h"
#include "host/preview/PreviewWindow.h"
#include "host/preview/Script.h"

using namespace zelhost;

namespace {

ParamInfo Param(FFUInt32 index, const char* name, FFUInt32 type, float lo = 0.0f, float hi = 1.0f, float def = 0.0f) {
    ParamInfo p;
    p.index = index;
    p.name = name;
    p.displayName = name;
    p.type = type;
    p.min = lo;
    p.max = hi;
    p.defaultValue = def;
    return p;
}

std::vector<ParamInfo> Params() {
    std::vector<ParamInfo> ps;
    ps.push_back(Param(0, "Radius", FF_TYPE_STANDARD, 0.05f, 1.5f, 0.4f));
    ps.push_back(Param(1, "Material", FF_TYPE_OPTION, 0.0f, 3.0f));
    ps[1].elements = {{"None", 0.0f}, {"Gas Fire", 1.0f}, {"Sparks", 3.0f}};
    ps.push_back(Param(2, "Glow", FF_TYPE_BOOLEAN));
    ps.push_back(Param(3, "Burst", FF_TYPE_EVENT));
    ps.push_back(Param(4, "Caption", FF_TYPE_TEXT));
    ps.push_back(Param(5, "Count", FF_TYPE_INTEGER, 1.0f, 16.0f, 4.0f));
    return ps;
}

PluginInfoRecord Info() {
    PluginInfoRecord info;
    info.id = "K7QZ";
    info.name = "Zel Ryndel";
    return info;
}

ResolvedValue Num(float v) {
    ResolvedValue r;
    r.value = v;
    return r;
}
ResolvedValue Text(const std::string& t) {
    ResolvedValue r;
    r.isText = true;
    r.text = t;
    return r;
}

TEST(Preset, RoundTripGivesTheSameFloatsAndStoresLabels) {
    const auto params = Params();
    // 0.1f and 1/3 need nine digits to come back as the same float.
    const std::vector<ResolvedValue> values = {Num(1.0f / 3.0f), Num(3.0f), Num(1.0f), Num(1.0f),
                                               Text("a \"quoted\" line\n"), Num(7.0f)};
    const std::string text = FormatPreset(Info(), params, values);
    EXPECT_NE(text.find("\"Material\": \"Sparks\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"Glow\": true"), std::string::npos) << text;
    EXPECT_EQ(text.find("Burst"), std::string::npos) << "events are momentary, never stored";
    std::vector<PresetEntry> entries;
    std::string error;
    ASSERT_TRUE(ParsePreset(text, "p.json", Info(), params, entries, error)) << error;
    ASSERT_EQ(entries.size(), 5u);
    for (const PresetEntry& e : entries) {
        const ResolvedValue& want = values[e.index];
        EXPECT_EQ(e.value.isText, want.isText) << e.index;
        if (want.isText)
            EXPECT_EQ(e.value.text, want.text);
        else
            EXPECT_EQ(e.value.value, want.value) << e.index;  // bit for bit
    }
}

// A person reads and edits presets: each float is written as the shortest decimal that reads back
// as the same float ("0.45", never 0.44999998807907104), and still comes back bit for bit.
TEST(Preset, FloatsAreWrittenAsTheShortestDecimalThatReadsBackBitExact) {
    std::vector<ParamInfo> params = {Param(0, "Gain", FF_TYPE_STANDARD, -3.0e38f, 3.0e38f, 0.0f)};
    const auto roundTrip = [&](float v, std::string& text) {
        text = FormatPreset(Info(), params, {Num(v)});
        std::vector<PresetEntry> entries;
        std::string error;
        if (!ParsePreset(text, "p.json", Info(), params, entries, error) || entries.size() != 1) {
            ADD_FAILURE() << error << "\n" << text;
            return std::nanf("");
        }
        return entries[0].value.value;
    };
    struct Case {
        float value;
        const char* written;
    };
    for (const Case& c : std::vector<Case>{{0.45f, "0.45"},
                                           {0.1f, "0.1"},
                                           {0.28f, "0.28"},
                                           {2.5f, "2.5"},
                                           {-0.7f, "-0.7"},
                                           {1.0f / 3.0f, "0.33333334"},
                                           {100.0f / 3.0f, "33.333332"},
                                           {1.0e-7f, "1e-07"},
                                           {16777216.0f, "16777216"},
                                           {2.5e38f, "2.5e+38"}}) {
        SCOPED_TRACE(c.written);
        std::string text;
        const float back = roundTrip(c.value, text);
        EXPECT_NE(text.find(std::string("\"Gain\": ") + c.written + "\n"), std::string::npos) << text;
        EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << "read back as " << back;
    }
    // Normal floats between 0 and 1 a stride of bit patterns apart: back bit for bit, in at most the
    // nine significant digits a float can need.
    const std::uint32_t smallestNormal = 0x00800000u, one = 0x3f800000u;
    for (std::uint32_t bits = smallestNormal; bits < one; bits += 99991u) {
        float v;
        std::memcpy(&v, &bits, sizeof v);
        std::string text;
        const float back = roundTrip(v, text);
        ASSERT_EQ(std::memcmp(&back, &v, sizeof back), 0) << "bits " << bits << ": " << text;
        const std::size_t at = text.find("\"Gain\": ") + 8, end = text.find('\n', at);
        std::size_t digits = 0;
        bool leading = true;
        for (std::size_t i = at; i < end && text[i] != 'e'; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[i]))) continue;
            if (leading && text[i] == '0') continue;
            leading = false;
            ++digits;
        }
        ASSERT_LE(digits, 9u) << text;
    }
}

TEST(Preset, RefusesWhatSetWouldRefuse) {
    const auto params = Params();
    struct Case {
        const char* json;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"parameters": {"Radus": 0.4}})", "unknown parameter 'Radus' (did you mean 'Radius'?)"},
             {R"({"parameters": {"Radius": 2.0}})", "out of range"},
             {R"({"parameters": {"Material": "sparks"}})", "has no option 'sparks'"},
             {R"({"parameters": {"Radius": "big"}})", "takes a number"},
             {R"({"parameters": {"Count": 2.5}})", "whole number"},
             {R"({"parameters": {"Caption": 3}})", "takes text"},
             {R"({"plugin": {"id": "ABCD"}, "parameters": {}})", "id 'ABCD'"},
             {R"({"parameters": [1, 2]})", "no \"parameters\" object"},
             {R"({"parameters": {"Radius": 0.4)", "not valid JSON"},
         }) {
        SCOPED_TRACE(c.json);
        std::vector<PresetEntry> entries;
        std::string error;
        EXPECT_FALSE(ParsePreset(c.json, "p.json", Info(), params, entries, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_NE(error.find("p.json"), std::string::npos) << error;
    }
}

TEST(Preset, SaveWritesAFileLoadReads) {
    char dir[] = "/tmp/zel-preset-test-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/p.json";
    const auto params = Params();
    const std::vector<ResolvedValue> values = {Num(0.5f), Num(1.0f), Num(0.0f), Num(0.0f), Text("x"), Num(2.0f)};
    std::string error;
    ASSERT_TRUE(SavePreset(path, Info(), params, values, error)) << error;
    std::vector<PresetEntry> entries;
    ASSERT_TRUE(LoadPreset(path, Info(), params, entries, error)) << error;
    EXPECT_EQ(entries.size(), 5u);
    EXPECT_FALSE(LoadPreset(std::string(dir) + "/missing.json", Info(), params, entries, error));
    EXPECT_NE(error.find("missing.json"), std::string::npos);
    std::system(("rm -rf " + std::string(dir)).c_str());
}

TEST(PreviewScript, ParsesEveryCommand) {
    std::vector<ScriptCommand> cmds;
    std::string error;
    ASSERT_TRUE(ParseScript("# a comment\n\nset Caption two words \nreset Radius\nreset-all\nframes 12\n"
                            "shot out/a b.png\nsave-preset p.json\npreset p.json\nreload\nwait-reload\n"
                            "dump-panel d.json\nquit\n",
                            "s.txt", cmds, error))
        << error;
    ASSERT_EQ(cmds.size(), 11u);
    EXPECT_EQ(cmds[0].op, ScriptOp::Set);
    EXPECT_EQ(cmds[0].name, "Caption");
    EXPECT_EQ(cmds[0].value, "two words");
    EXPECT_EQ(cmds[0].line, 3);
    EXPECT_EQ(cmds[3].op, ScriptOp::Frames);
    EXPECT_EQ(cmds[3].count, 12);
    EXPECT_EQ(cmds[4].name, "out/a b.png");
    EXPECT_EQ(cmds[10].op, ScriptOp::Quit);
}

TEST(PreviewScript, MistakesNameTheLine) {
    for (const auto& c : std::vector<std::pair<const char*, const char*>>{
             {"frames 2\nfly\n", "s.txt:2: unknown command 'fly'"},
             {"frames -1\n", "s.txt:1: 'frames' takes a count"},
             {"frames 3x\n", "s.txt:1: 'frames' takes a count"},
             {"shot\n", "s.txt:1: 'shot' needs a file name"},
             {"set\n", "s.txt:1: 'set' needs a parameter name"},
             {"quit now\n", "s.txt:1: 'quit' takes no argument"}}) {
        std::vector<ScriptCommand> cmds;
        std::string error;
        EXPECT_FALSE(ParseScript(c.first, "s.txt", cmds, error)) << c.first;
        EXPECT_NE(error.find(c.second), std::string::npos) << error;
    }
}

class FileWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        char d[] = "/tmp/zel-watch-test-XXXXXX";
        ASSERT_NE(::mkdtemp(d), nullptr);
        dir_ = d;
        path_ = dir_ + "/plugin.so";
        Write(path_, "build one");
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
    static void Write(const std::string& p, const std::string& text) {
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f << text;
    }
    std::string dir_, path_;
};

// The clock is passed in: a change is reported once it has held for the settling interval.
TEST_F(FileWatchTest, ReportsARenameAndAnInPlaceRewriteOnceSettled) {
    FileWatch watch(0.5);
    watch.Watch(path_);
    EXPECT_FALSE(watch.Poll(1.0));
    Write(path_ + ".new", "build two, longer");
    ASSERT_EQ(std::rename((path_ + ".new").c_str(), path_.c_str()), 0);
    EXPECT_FALSE(watch.Poll(2.0));  // seen, not settled
    EXPECT_FALSE(watch.Poll(2.2));
    EXPECT_TRUE(watch.Poll(2.6));
    EXPECT_FALSE(watch.Poll(3.0));  // once
    // In place: same inode, another size.
    const FileStamp before = StampOf(path_);
    Write(path_, "three");
    EXPECT_EQ(StampOf(path_).inode, before.inode);
    EXPECT_FALSE(watch.Poll(4.0));
    EXPECT_TRUE(watch.Poll(4.6));
}

TEST_F(FileWatchTest, AFileStillBeingWrittenRestartsTheWaitAndAMissingFileIsNoChange) {
    FileWatch watch(0.5);
    watch.Watch(path_);
    Write(path_, "part");
    EXPECT_FALSE(watch.Poll(1.0));
    Write(path_, "part and more");  // still growing
    EXPECT_FALSE(watch.Poll(1.4));
    EXPECT_FALSE(watch.Poll(1.8));  // 0.4 s since the last change
    EXPECT_TRUE(watch.Poll(2.0));
    ::unlink(path_.c_str());
    EXPECT_FALSE(watch.Poll(3.0));
    EXPECT_FALSE(watch.Poll(9.0));
    Write(path_, "back again");
    EXPECT_FALSE(watch.Poll(10.0));
    EXPECT_TRUE(watch.Poll(10.6));
}

TEST(CarryValue, ByNameAndLabelOnlyWhereTheNewBuildCanTakeIt) {
    const auto old = Params();
    auto next = Params();
    next[1].elements = {{"Sparks", 0.0f}, {"None", 1.0f}};  // reordered, "Gas Fire" gone
    next[0].max = 0.5f;                                    // narrower range
    ResolvedValue out;
    EXPECT_TRUE(CarryValue(old[1], Num(3.0f), next[1], out));
    EXPECT_EQ(out.value, 0.0f);  // "Sparks" has another value now
    EXPECT_FALSE(CarryValue(old[1], Num(1.0f), next[1], out));  // no "Gas Fire"
    EXPECT_TRUE(CarryValue(old[0], Num(0.4f), next[0], out));
    EXPECT_EQ(out.value, 0.4f);
    EXPECT_FALSE(CarryValue(old[0], Num(0.9f), next[0], out));
    EXPECT_TRUE(CarryValue(old[4], Text("hi"), next[4], out));
    EXPECT_EQ(out.text, "hi");
    EXPECT_FALSE(CarryValue(old[4], Text("hi"), next[0], out));  // text for a number
    EXPECT_FALSE(CarryValue(old[3], Num(1.0f), next[3], out));   // events do not carry
}

TEST(Letterbox, FitsCentresAndKeepsOneToOneWhenExact) {
    const ViewRect wide = Letterbox(0, 0, 800, 600, 1600, 900, false);
    EXPECT_EQ(wide.width, 800);
    EXPECT_EQ(wide.height, 450);
    EXPECT_EQ(wide.y, 75);
    const ViewRect small = Letterbox(0, 0, 800, 600, 320, 180, false);
    EXPECT_EQ(small.width, 800);  // scaled up to fill
    const ViewRect exact = Letterbox(0, 0, 800, 600, 320, 180, true);
    EXPECT_EQ(exact.width, 320);
    EXPECT_EQ(exact.height, 180);
    EXPECT_EQ(exact.x, 240);
    EXPECT_EQ(exact.y, 210);
}

}  // namespace

namespace {

// The window's size against the screen's work area: as asked where it fits, each side shrunk to
// the room the frame leaves, never narrower than the minimum where the screen allows it.
TEST(FitWindow, ShrinksToTheWorkAreaAndKeepsItsMinimum) {
    using zelhost::FitWindow;
    using zelhost::WindowSize;
    struct Case {
        const char* what;
        WindowSize want, area, frame;
        int minWidth;
        WindowSize expected;
    };
    const Case cases[] = {
        {"fits", {760, 480}, {1280, 800}, {0, 0}, 600, {760, 480}},
        {"too wide and too high", {2360, 1080}, {1280, 800}, {0, 0}, 600, {1280, 800}},
        {"a frame takes its share", {2360, 1080}, {1280, 800}, {10, 40}, 600, {1270, 760}},
        {"a tiny screen keeps the panel's width", {1720, 720}, {500, 400}, {0, 0}, 600, {600, 400}},
        {"nothing known of the screen", {1720, 720}, {0, 0}, {0, 0}, 600, {1720, 720}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WindowSize got = FitWindow(c.want, c.area, c.frame, c.minWidth);
        EXPECT_EQ(got.width, c.expected.width);
        EXPECT_EQ(got.height, c.expected.height);
    }
}

}  // namespace

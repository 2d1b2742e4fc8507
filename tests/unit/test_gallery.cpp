// The gallery's pure parts: which values a parameter is shown at, sheet file names, the pixel
// comparison that says whether a parameter changes the picture, and the index page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/driver/Gallery.h"
#include "host/media/Sheet.h"

using namespace zelhost;

namespace {

ParamInfo Slider(const std::string& name, float min, float max, float def) {
    ParamInfo p;
    p.name = p.displayName = name;
    p.type = FF_TYPE_STANDARD;
    p.min = min;
    p.max = max;
    p.defaultValue = def;
    return p;
}

std::vector<std::string> Captions(const std::vector<GalleryPanel>& panels) {
    std::vector<std::string> c;
    for (const GalleryPanel& p : panels) c.push_back(p.caption);
    return c;
}

TEST(Gallery, PanelsOfEachKind) {
    ParamInfo option;
    option.name = "Material";
    option.type = FF_TYPE_OPTION;
    option.elements = {{"Fragment", 0.0f}, {"Solid", 1.0f}, {"Leaf Paper", 2.0f}};
    option.defaultValue = 1.0f;
    ParamInfo boolean = Slider("Bypass", 0, 1, 1);
    boolean.type = FF_TYPE_BOOLEAN;
    ParamInfo text;
    text.name = "Caption";
    text.type = FF_TYPE_TEXT;

    struct Case {
        const char* what;
        ParamInfo param;
        std::vector<std::string> captions;
        std::vector<float> values;
        int defaultPanel;  // -1: none marked
    } const cases[] = {
        {"slider",
         Slider("Radius", 0.05f, 0.8f, 0.33f),
         {"min 0.05", "default 0.33", "max 0.8"},
         {0.05f, 0.33f, 0.8f},
         1},
        {"default at the minimum", Slider("Debris", 0, 1, 0), {"min 0 (default)", "max 1"}, {0, 1}, 0},
        {"default at the maximum", Slider("Mix", 0, 1, 1), {"min 0", "max 1 (default)"}, {0, 1}, 1},
        {"options: every label in order", option, {"Fragment", "Solid", "Leaf Paper"}, {0, 1, 2}, 1},
        {"boolean", boolean, {"off", "on"}, {0, 1}, 1},
        {"text is not shown", text, {}, {}, -1},
    };
    for (const Case& c : cases) {
        const auto panels = GalleryPanelsFor(c.param);
        EXPECT_EQ(Captions(panels), c.captions) << c.what;
        ASSERT_EQ(panels.size(), c.values.size()) << c.what;
        for (std::size_t k = 0; k < panels.size(); ++k) {
            EXPECT_FLOAT_EQ(panels[k].value.value, c.values[k]) << c.what << " panel " << k;
            EXPECT_FALSE(panels[k].value.isText) << c.what;
            EXPECT_EQ(panels[k].isDefault, static_cast<int>(k) == c.defaultPanel) << c.what << " panel " << k;
        }
    }
}

TEST(Gallery, SheetFileNamesAreSafeAndOrdered) {
    EXPECT_EQ(GallerySheetFileName(2, "Radius", "png"), "02_Radius.png");
    EXPECT_EQ(GallerySheetFileName(17, "Volume_3D", "jpg"), "17_Volume_3D.jpg");
    EXPECT_EQ(GallerySheetFileName(3, "a/b c<\"d\">", "png"), "03_a_b_c__d__.png");
    EXPECT_EQ(GallerySheetFileName(123, "x-y", "png"), "123_x-y.png");
}

TEST(Gallery, DifferingShareCountsPixelsBeyondTheTolerance) {
    Image a(4, 2), b(4, 2);
    EXPECT_DOUBLE_EQ(DifferingShare(a, b), 0.0);
    b.At(0, 0)[0] = 2;  // within the tolerance of 2
    EXPECT_DOUBLE_EQ(DifferingShare(a, b), 0.0);
    b.At(1, 0)[3] = 3;  // alpha counts too
    b.At(3, 1)[1] = 200;
    b.At(3, 1)[2] = 200;  // two channels of one pixel: one pixel
    EXPECT_DOUBLE_EQ(DifferingShare(a, b), 2.0 / 8.0);
    EXPECT_DOUBLE_EQ(DifferingShare(a, b, 255), 0.0);
    EXPECT_DOUBLE_EQ(DifferingShare(a, Image(2, 4)), 1.0);  // other size
}

TEST(Gallery, IndexListsEveryParameterEscaped) {
    GalleryResult r;
    r.info.name = "Fx <One>";
    r.info.id = "AB&C";
    ParamInfo option;
    option.index = 1;
    option.name = "Scope";
    option.displayName = "Scope";
    option.type = FF_TYPE_OPTION;
    option.elements = {{"Whole", 0.0f}, {"Person", 1.0f}};
    option.defaultValue = 1.0f;
    ParamInfo text;
    text.index = 2;
    text.name = "Note";
    text.displayName = "Note \"quoted\"";
    text.type = FF_TYPE_TEXT;
    text.defaultText = "a<b";
    const ParamInfo slider = Slider("Edge_Smooth", 0, 2, 0.5f);
    const auto sheet = [](const ParamInfo& p, const std::string& file, double changed) {
        GallerySheet s;
        s.param = p;
        s.panels = GalleryPanelsFor(p);
        s.file = file;
        s.changed = changed;
        return s;
    };
    r.sheets.push_back(sheet(slider, "00_Edge_Smooth.png", 0.25));
    r.sheets.push_back(sheet(option, "01_Scope.png", 0.0));
    r.sheets.push_back(sheet(text, "", 0.0));
    GalleryOptions o;
    const std::string html = GalleryIndexHtml(r, o);
    EXPECT_NE(html.find("<title>Fx &lt;One&gt; (AB&amp;C)"), std::string::npos) << html;
    EXPECT_NE(html.find("<code>Edge_Smooth</code>"), std::string::npos);
    EXPECT_NE(html.find("<td>0 .. 2</td><td>0.5</td><td>25.0% of pixels</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("<img src=\"00_Edge_Smooth.png\""), std::string::npos);
    EXPECT_NE(html.find("<td>Whole | Person</td><td>Person</td><td>0.0% of pixels</td>"), std::string::npos)
        << html;
    EXPECT_NE(html.find("<img src=\"01_Scope.png\""), std::string::npos);
    EXPECT_NE(html.find("<td>Note &quot;quoted&quot;</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("<td>&#39;a&lt;b&#39;</td><td>not shown</td>"), std::string::npos) << html;
    EXPECT_EQ(html.find("<img src=\"\""), std::string::npos);  // no sheet, no picture
    // The moment shown: frame 10 of the default 11 at 15 fps.
    EXPECT_NE(html.find("frame 10 at 15 fps (host time 0.667 s), 320x180"), std::string::npos) << html;
}

}  // namespace

namespace {

// A scene is read as a preset plus its "gallery" object; a mistake in it is refused with a
// message naming the file and the key, so a misspelt scene never renders silently at the defaults.
TEST(GalleryScene, ReadsItsKeysAndRefusesMistakes) {
    ParamInfo mode;
    mode.index = 0;
    mode.name = mode.displayName = "Motion_Mode";
    mode.type = FF_TYPE_OPTION;
    mode.elements = {{"No Motion", 0.0f}, {"Motion", 1.0f}};
    ParamInfo sens = Slider("Motion_Sens", 0, 1, 0.6f);
    sens.index = 1;
    const std::vector<ParamInfo> params{mode, sens};
    PluginInfoRecord info;
    info.id = "K7QZ";
    info.name = "Zel Ryndel";

    GalleryScene scene;
    std::string error;
    ASSERT_TRUE(ParseGalleryScene(R"({"parameters": {"Motion_Mode": "Motion"},
        "gallery": {"about": "how little", "values": [0, 0.6, 1], "moments": [0.5, 1.5], "size": "384x216",
                    "fps": 30, "exposure": 1, "backdrop": "grey", "columns": 3, "input": "clip.png"}})",
                                  "/scenes/Motion_Sens.json", sens, info, params, scene, error))
        << error;
    ASSERT_EQ(scene.preset.size(), 1u);
    EXPECT_EQ(scene.preset[0].index, 0u);
    EXPECT_FLOAT_EQ(scene.preset[0].value.value, 1.0f);
    EXPECT_EQ(scene.about, "how little");
    EXPECT_EQ(Captions(scene.panels), (std::vector<std::string>{"min 0", "default 0.6", "max 1"}));
    EXPECT_EQ(scene.moments, (std::vector<double>{0.5, 1.5}));
    EXPECT_EQ(scene.width, 384);
    EXPECT_EQ(scene.height, 216);
    EXPECT_DOUBLE_EQ(scene.fps, 30.0);
    EXPECT_DOUBLE_EQ(scene.exposure, 1.0);
    EXPECT_TRUE(scene.greyBackdrop);
    EXPECT_EQ(scene.columns, 3);
    EXPECT_EQ(scene.input, "/scenes/clip.png") << "relative to the scene's folder";
    EXPECT_EQ(scene.inputName, "clip.png") << "shown as the scene names it";

    struct Case {
        const char* what;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"not JSON", "{", "is not valid JSON"},
        {"a misspelt key", R"({"gallery": {"moment": [1]}})", "\"moment\" is not a key of a scene"},
        {"the shown parameter set", R"({"parameters": {"Motion_Sens": 1}})", "the parameter its sheet shows"},
        {"an unknown parameter", R"({"parameters": {"Motion_Mod": "Motion"}})", "Motion_Mod"},
        {"moments out of order", R"({"gallery": {"moments": [2, 1]}})", "ascending"},
        {"a value out of range", R"({"gallery": {"values": [2]}})", "cannot take"},
        {"a bad size", R"({"gallery": {"size": "big"}})", "\"size\" takes a size"},
        {"a bad backdrop", R"({"gallery": {"backdrop": "white"}})", "\"backdrop\" is \"black\" or \"grey\""},
        {"another plug-in's scene", R"({"plugin": {"id": "ABCD"}, "parameters": {}})", "ABCD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        error.clear();
        EXPECT_FALSE(ParseGalleryScene(c.text, "/scenes/Motion_Sens.json", sens, info, params, scene, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_NE(error.find("Motion_Sens.json"), std::string::npos) << error;
    }
}

// The stored gallery is held to a fresh render within JPEG's and a software renderer's rounding:
// a step everywhere passes, a changed formula (many channels a few steps off) or a moved object
// (a few channels far off) does not.
TEST(GalleryCheck, SheetsMatchWithinRoundingOnly) {
    const auto flat = [](int v) {
        Image im(100, 100);
        for (std::size_t i = 0; i < im.rgba.size(); ++i) im.rgba[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : v);
        return im;
    };
    const Image base = flat(100);
    struct Case {
        const char* what;
        Image fresh;
        bool holds;
    };
    Image speck = base;  // a few channels far off: something moved
    for (int x = 0; x < 10; ++x) speck.At(x, 0)[0] = 200;
    Image third = base;  // a step over a third of the picture: rounding in the software renderer
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 100; ++x) third.At(x, y)[0] = third.At(x, y)[1] = third.At(x, y)[2] = 101;
    Image blocky = base;  // a JPEG block's rounding: 4 steps over 64 pixels
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) blocky.At(x, y)[1] = 104;
    const Case cases[] = {
        {"the same", base, true},
        {"one step over a third of the picture", third, true},
        {"two steps everywhere: a shift of the whole picture", flat(102), false},
        {"a JPEG block's rounding", blocky, true},
        {"a formula changed: 6 steps everywhere", flat(106), false},
        {"a moved speck", speck, false},
        {"another size", Image(100, 99), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SheetDifference d = CompareSheets(base, c.fresh);
        EXPECT_EQ(d.Holds(), c.holds) << d.Describe();
    }
}

}  // namespace

namespace {

// The stored gallery against a fresh one, as files: the same sheets within rounding and the same
// index but for its figures match; a sheet missing, added or changed, or other words, do not.
TEST(GalleryCheck, GalleriesMatchSheetBySheetAndByTheirWords) {
    char templ[] = "/tmp/zel-gallery-compare-XXXXXX";
    const std::string root = ::mkdtemp(templ);
    const auto write = [](const std::string& dir, const std::vector<std::pair<std::string, int>>& sheets,
                          const std::string& index) {
        std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
        for (const auto& [name, shade] : sheets) {
            Image im(32, 18);
            for (std::size_t i = 0; i < im.rgba.size(); ++i)
                im.rgba[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : shade + (i / 4) % 3);
            std::string error;
            EXPECT_TRUE(WritePngAtomic(dir + "/" + name, im, error)) << error;
        }
        std::ofstream(dir + "/index.html") << index;
    };
    const std::string index = "<td>12.5% of pixels</td><p class=\"about\">The size of the halo.</p>\n";
    write(root + "/stored", {{"00_Radius.png", 100}, {"01_Mix.png", 40}}, index);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int>> sheets;
        std::string index;
        bool matches;
        const char* reported;  // a line of the report that says so
    };
    const std::vector<Case> cases{
        {"the same", {{"00_Radius.png", 100}, {"01_Mix.png", 40}}, index, true, "00_Radius.png: ok"},
        {"another figure", {{"00_Radius.png", 100}, {"01_Mix.png", 40}},
         "<td>13.0% of pixels</td><p class=\"about\">The size of the halo.</p>\n", true, "index.html: ok"},
        {"a sheet changed", {{"00_Radius.png", 100}, {"01_Mix.png", 90}}, index, false, "01_Mix.png: DIFFERS"},
        {"a sheet gone", {{"00_Radius.png", 100}}, index, false, "01_Mix.png: stored, but the fresh render has no"},
        {"a sheet added", {{"00_Radius.png", 100}, {"01_Mix.png", 40}, {"02_New.png", 0}}, index, false,
         "02_New.png: rendered, but not stored"},
        {"other words", {{"00_Radius.png", 100}, {"01_Mix.png", 40}},
         "<td>12.5% of pixels</td><p class=\"about\">The width of the halo.</p>\n", false, "index.html: DIFFERS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(root + "/fresh", c.sheets, c.index);
        std::vector<std::string> report;
        bool matches = !c.matches;
        std::string error;
        ASSERT_TRUE(CompareGalleries(root + "/stored", root + "/fresh", report, matches, error)) << error;
        EXPECT_EQ(matches, c.matches);
        bool said = false;
        for (const std::string& line : report) said = said || line.rfind(c.reported, 0) == 0;
        EXPECT_TRUE(said) << ::testing::PrintToString(report);
    }
    std::vector<std::string> report;
    bool matches = true;
    std::string error;
    EXPECT_FALSE(CompareGalleries(root + "/none", root + "/fresh", report, matches, error));
    EXPECT_NE(error.find(root + "/none"), std::string::npos) << error;
    std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace

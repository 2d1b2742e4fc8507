// The gallery's pure parts: which values a parameter is shown at, sheet file names, the pixel
// comparison that says whether a parameter changes the picture, and the index page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/driver/Gallery.h"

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
    r.sheets.push_back({slider, GalleryPanelsFor(slider), "00_Edge_Smooth.png", 0.25});
    r.sheets.push_back({option, GalleryPanelsFor(option), "01_Scope.png", 0.0});
    r.sheets.push_back({text, {}, "", 0.0});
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

// zel-render --gallery run as a process: a labelled sheet per parameter whose panels show the
// parameter's values, and an index listing every parameter. On a small test plug-in whose picture
// is a known colour per value, and on the product, whose picture must change where the parameter
// moves the halo.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/driver/FFGLHost.h"
#include "host/driver/Gallery.h"
#include "host/media/Image.h"
#include "host/media/Sheet.h"
#include "tests/support/ProcessRun.h"

#include <nlohmann/json.hpp>

using namespace zelhost;

namespace {

using zeltest::Slurp;
using zeltest::TempDir;

// zel-render with the arguments (none holds a quote); stderr kept in `err`. The exit status.
int RunZelRender(const std::string& args, const TempDir& dir, std::string& err) {
    const std::string errPath = dir.File("stderr.txt");
    const int status =
        std::system((std::string(ZEL_RENDER_PATH) + " " + args + " >/dev/null 2>'" + errPath + "'").c_str());
    err = Slurp(errPath);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The pictures of a sheet, cut out where the gallery lays them: its panels for `param`, at most
// five to a row.
std::vector<Image> SheetPanels(const std::string& path, const ParamInfo& param, int width, int height) {
    Image sheet;
    std::string error;
    EXPECT_TRUE(LoadImageFile(path, sheet, error)) << error;
    std::vector<SheetCell> cells;
    for (const GalleryPanel& p : GalleryPanelsFor(param)) cells.push_back({p.caption, Image(width, height)});
    std::vector<Image> panels;
    if (cells.empty()) return panels;
    const SheetLayout layout =
        PlanSheet(cells, std::min<int>(5, static_cast<int>(cells.size())));
    EXPECT_EQ(sheet.width, layout.width) << path;
    EXPECT_EQ(sheet.height, layout.height) << path;
    if (sheet.width != layout.width || sheet.height != layout.height) return panels;
    for (std::size_t k = 0; k < cells.size(); ++k) {
        Image cut(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* s =
                    sheet.At(layout.CellX(static_cast<int>(k)) + x, layout.CellY(static_cast<int>(k)) + y);
                std::copy(s, s + 4, cut.At(x, y));
            }
        panels.push_back(cut);
    }
    return panels;
}

std::vector<ParamInfo> Describe(const std::string& pluginPath) {
    FFGLPlugin plugin;
    std::vector<ParamInfo> params;
    EXPECT_TRUE(plugin.Load(pluginPath)) << plugin.Error();
    EXPECT_TRUE(plugin.DescribeParameters(params)) << plugin.Error();
    return params;
}

TEST(Gallery, EachPanelOfTheTestPluginShowsItsOwnValue) {
    // The conforming check plug-in fills its output with (Level, Mode ? 1 : 0, 0.25, 1).
    const std::string plugin = std::string(ZEL_CHECK_PLUGIN_DIR) + "/check_none.so";
    TempDir dir;
    std::string err;
    ASSERT_EQ(RunZelRender(plugin + " --gallery --size 48x27 --frames 3 --out " + dir.File("g"), dir, err), 0)
        << err;
    EXPECT_NE(err.find("Level: 3 panels"), std::string::npos) << err;
    EXPECT_NE(err.find("Mode: 2 panels"), std::string::npos) << err;

    const std::vector<ParamInfo> params = Describe(plugin);
    ASSERT_EQ(params.size(), 2u);
    const auto level = SheetPanels(dir.File("g/00_Level.png"), params[0], 48, 27);
    const auto mode = SheetPanels(dir.File("g/01_Mode.png"), params[1], 48, 27);
    ASSERT_EQ(level.size(), 3u);
    ASSERT_EQ(mode.size(), 2u);
    const int red[] = {0, 128, 255};  // min 0, default 0.5, max 1
    for (int k = 0; k < 3; ++k) {
        for (const auto& xy : {std::pair{0, 0}, std::pair{24, 13}, std::pair{47, 26}}) {
            const std::uint8_t* p = level[k].At(xy.first, xy.second);
            EXPECT_NEAR(p[0], red[k], 1) << "Level panel " << k;
            EXPECT_EQ(p[1], 0) << "Level panel " << k;
            EXPECT_NEAR(p[2], 64, 1) << "Level panel " << k;
        }
    }
    EXPECT_EQ(mode[0].At(24, 13)[1], 0);         // "A"
    EXPECT_EQ(mode[1].At(24, 13)[1], 255);       // "B"
    EXPECT_NEAR(mode[1].At(24, 13)[0], 128, 1);  // Level stays at its default

    const std::string index = Slurp(dir.File("g/index.html"));
    for (const char* s :
         {"Check Plugin", "<code>Level</code>", "<code>Mode</code>", "<img src=\"00_Level.png\"",
          "<img src=\"01_Mode.png\"", "<td>A | B</td><td>A</td>"})
        EXPECT_NE(index.find(s), std::string::npos) << s << "\n" << index;
}

TEST(Gallery, RefusesWhatItCannotDo) {
    TempDir dir;
    std::string err;
    const std::string plugin = std::string(ZEL_CHECK_PLUGIN_DIR) + "/check_none.so";
    EXPECT_NE(RunZelRender(plugin + " --gallery", dir, err), 0);
    EXPECT_NE(err.find("zel-render: error: --gallery needs --out DIR"), std::string::npos) << err;
    EXPECT_NE(RunZelRender(plugin + " --gallery --set Level=1 --out " + dir.File("g"), dir, err), 0);
    EXPECT_NE(err.find("--set does not apply"), std::string::npos) << err;
    EXPECT_NE(RunZelRender(dir.File("missing.so") + " --gallery --out " + dir.File("g"), dir, err), 0);
    EXPECT_NE(err.find("missing.so"), std::string::npos) << err;
    EXPECT_NE(RunZelRender(plugin + " --gallery --input " + dir.File("none.png") + " --out " + dir.File("g"),
                           dir, err),
              0);
    EXPECT_NE(err.find("none.png"), std::string::npos) << err;
}

TEST(Gallery, EveryParameterOfThePlugInHasASheetAndTheHaloMoves) {
    // Small and short to stay affordable on llvmpipe: every panel is a fresh instance.
    const int w = 96, h = 54;
    TempDir dir;
    std::string err;
    ASSERT_EQ(RunZelRender(
                  std::string(ZEL_PLUGIN_PATH) + " --gallery --size 96x54 --frames 3 --out " + dir.File("g"),
                  dir, err),
              0)
        << err;
    const std::vector<ParamInfo> params = Describe(ZEL_PLUGIN_PATH);
    ASSERT_EQ(params.size(), 24u);
    const std::string index = Slurp(dir.File("g/index.html"));
    for (std::size_t i = 0; i < params.size(); ++i) {
        const std::string file = GallerySheetFileName(i, params[i].name, "png");
        EXPECT_NE(index.find("<code>" + params[i].name + "</code>"), std::string::npos) << params[i].name;
        EXPECT_NE(index.find("<img src=\"" + file + "\""), std::string::npos) << params[i].name;
        const auto panels = SheetPanels(dir.File("g/" + file), params[i], w, h);
        EXPECT_EQ(panels.size(), GalleryPanelsFor(params[i]).size()) << params[i].name;
        EXPECT_GE(panels.size(), 2u) << params[i].name;
    }
    // Parameters that move, size or blend the halo change this moment's picture between every
    // pair of neighbouring panels; compared here from the written sheets, not the gallery's own
    // figure.
    for (const char* name : {"Center_X", "Center_Y", "Radius", "Thickness", "Mix", "Motion_Mode"}) {
        std::size_t i = 0;
        while (i < params.size() && params[i].name != name) ++i;
        ASSERT_LT(i, params.size()) << name;
        const auto panels =
            SheetPanels(dir.File("g/" + GallerySheetFileName(i, name, "png")), params[i], w, h);
        for (std::size_t k = 1; k < panels.size(); ++k)
            EXPECT_GT(DifferingShare(panels[k - 1], panels[k]), 0.01)
                << name << " panels " << k - 1 << " and " << k;
    }
}

// Our scenes make the parameters that do nothing at the defaults act: the motion parameters with
// "Motion_Mode" at "Motion", the debris ones with a material on, "Luma_Key" on keyless footage.
// Run on copies of the committed scenes made smaller (128x72) to stay affordable on llvmpipe; the
// other parameters are rendered at 48x27, one panel each. All at the gallery's moment unless the
// scene names one.
TEST(Gallery, TheScenesMakeEveryMotionDebrisAndKeyParameterChangeThePicture) {
    TempDir dir;
    const std::string scenes = dir.File("scenes");
    ASSERT_EQ(std::system(("mkdir -p '" + scenes + "'").c_str()), 0);
    // The seven whose sheets were blank at the defaults.
    const std::vector<std::string> acting{"Motion", "Motion_Sens", "Motion_Decay", "Debris", "Collide", "Ground",
                                          "Luma_Key"};
    for (const std::string& name : acting) {
        nlohmann::json scene = nlohmann::json::parse(Slurp(std::string(ZEL_GALLERY_SCENES) + "/" + name + ".json"));
        scene["gallery"]["size"] = "128x72";
        if (scene["gallery"].contains("input")) {  // beside the scene, as in the repository
            const std::string picture = scene["gallery"]["input"].get<std::string>();
            std::ifstream from(std::string(ZEL_GALLERY_SCENES) + "/" + picture, std::ios::binary);
            std::ofstream(scenes + "/" + picture, std::ios::binary) << from.rdbuf();
        }
        std::ofstream(scenes + "/" + name + ".json") << scene.dump(2);
    }
    // The other parameters at one value each: a sheet of one panel, one instance.
    for (const ParamInfo& p : Describe(ZEL_PLUGIN_PATH)) {
        if (std::find(acting.begin(), acting.end(), p.name) != acting.end()) continue;
        nlohmann::json one;
        one["gallery"]["values"] = p.IsOption() ? nlohmann::json::array({p.elements[0].name})
                                                : nlohmann::json::array({p.min});
        std::ofstream(scenes + "/" + p.name + ".json") << one.dump();
    }
    std::string err;
    ASSERT_EQ(RunZelRender(std::string(ZEL_PLUGIN_PATH) + " --gallery --size 48x27 --scenes " + scenes +
                               " --out " + dir.File("g"),
                           dir, err),
              0)
        << err;
    for (const std::string& name : acting) {
        // "zel-render: gallery: Motion: 3 panels, 30.0% of pixels change, 10_Motion.png"
        const std::size_t at = err.find("gallery: " + name + ": ");
        ASSERT_NE(at, std::string::npos) << name << "\n" << err;
        const std::string line = err.substr(at, err.find('\n', at) - at);
        const std::size_t comma = line.find(", ");
        ASSERT_NE(comma, std::string::npos) << line;
        const double percent = std::atof(line.c_str() + comma + 2);
        EXPECT_GT(percent, 0.5) << "its panels look alike: " << line;
    }
    // index.html carries each scene's sentence and where it was shown.
    const std::string index = Slurp(dir.File("g/index.html"));
    EXPECT_NE(index.find("class=\"about\">How strictly the reveal follows motion"), std::string::npos) << index;
    EXPECT_NE(index.find("with Motion_Mode Motion"), std::string::npos) << index;
    // The scene's input as the scene names it: no folder of this machine in the page.
    EXPECT_NE(index.find("input keyless-performer.png."), std::string::npos) << index;
    EXPECT_EQ(index.find(ZEL_GALLERY_SCENES), std::string::npos) << index;
}

}  // namespace

// zel-preview run for real: a window on an Xvfb server of the test's own, driven by --script.
// Screenshots of the window are compared with zel-render's frames for the same values and host
// times; the panel dump is compared with what the plug-in itself answers; hot reload replaces the
// plug-in file under the running window. No Xvfb, no window or no GL context fails the test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "PreviewRun.h"
#include "host/driver/FFGLHost.h"
#include "host/gl/GLContext.h"
#include "host/media/Image.h"
#include "host/media/StreamSource.h"

using namespace previewtest;
using zelhost::Image;
using nlohmann::json;

namespace {

class Preview : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(display_.Start(error)) << error;
    }

    // zel-preview PLUGIN --size WxH --background black --script (the lines) [extra...]
    ProcessResult RunScript(const std::string& plugin, const std::string& size, const std::string& script,
                            const std::vector<std::string>& extra = {},
                            const std::function<void(const std::string&)>& onLine = nullptr) {
        const std::string path = scratch_.File("script-" + std::to_string(++scripts_) + ".txt");
        EXPECT_TRUE(WriteText(path, script));
        std::vector<std::string> argv{ZEL_PREVIEW_PATH, plugin, "--size", size, "--background", "black",
                                      "--script", path};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return RunProcess(argv, {"DISPLAY=" + display_.Name()}, onLine);
    }

    // zel-render's frame `last` of a run of last + 1 frames, over black, host-time clock.
    bool RenderFrame(const std::string& plugin, const std::string& size, int last, const std::vector<std::string>& values,
                     Image& out, std::string& error) {
        const std::string dir = scratch_.File("render-" + std::to_string(++renders_));
        std::vector<std::string> argv{ZEL_RENDER_PATH, plugin, "--size", size, "--frames", std::to_string(last + 1),
                                      "--out", dir, "--no-video", "--quiet"};
        argv.insert(argv.end(), values.begin(), values.end());
        const ProcessResult r = RunProcess(argv, {"FX_DEMO_CLOCK=1"});
        if (r.exitCode != 0) {
            error = "zel-render failed: " + r.err;
            return false;
        }
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%04d.png", last);
        return zelhost::LoadImageFile(dir + name, out, error);
    }

    json Dump(const std::string& path) {
        const std::string text = ReadText(path);
        try {
            return json::parse(text);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "panel dump " << path << " is not JSON: " << e.what();
            return json::object();
        }
    }

    static const json* Entry(const json& dump, const std::string& name) {
        for (const auto& p : dump["parameters"])
            if (p["name"] == name) return &p;
        return nullptr;
    }

    VirtualDisplay display_;
    Scratch scratch_;
    int scripts_ = 0, renders_ = 0;
};

struct FrameCase {
    const char* what;
    const char* plugin;
    const char* size;
    int frames;
    std::vector<std::string> sets;  // NAME VALUE pairs, as the script and --set take them
};

// The output region of the window is zel-render's frame, and a value set through the script
// changes the frame exactly as --set does.
TEST_F(Preview, ScreenshotOutputEqualsZelRenderFrameWithTheSameValues) {
    const std::vector<FrameCase> cases = {
        {"our plug-in", ZEL_PLUGIN_PATH, "320x180", 6, {"Radius", "0.3", "Render_Scale", "Full"}},
        {"the check effect", ZEL_CHECK_PLUGIN, "160x90", 3, {"Level", "0.8", "Mode", "B"}},
        {"the panel source", ZEL_PANEL_PLUGIN_1, "200x100", 2, {"Pattern", "Bars", "Steps", "5", "Caption", "abc def"}},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string script, error;
        std::vector<std::string> setArgs;
        for (std::size_t k = 0; k + 1 < c.sets.size(); k += 2) {
            script += "set " + c.sets[k] + " " + c.sets[k + 1] + "\n";
            setArgs.push_back("--set");
            setArgs.push_back(c.sets[k] + "=" + c.sets[k + 1]);
        }
        const std::string shot = scratch_.File(std::string("shot-") + std::to_string(scripts_) + ".png");
        script += "frames " + std::to_string(c.frames) + "\nshot " + shot + "\nquit\n";
        const ProcessResult run = RunScript(c.plugin, c.size, script);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        const auto shots = ShotLines(run.out);
        ASSERT_EQ(shots.size(), 1u) << run.out;
        Image window, rendered, defaults;
        ASSERT_TRUE(LoadShotRegion(shots[0], window, error)) << error;
        ASSERT_TRUE(RenderFrame(c.plugin, c.size, c.frames - 1, setArgs, rendered, error)) << error;
        ASSERT_TRUE(RenderFrame(c.plugin, c.size, c.frames - 1, {}, defaults, error)) << error;
        const ImageDiff same = CompareRgb(window, rendered);
        EXPECT_LE(same.maxChannel, 1) << "changed share " << same.changedShare;
        // The values matter: the default frame differs, so equality above is not a coincidence.
        EXPECT_GT(CompareRgb(window, defaults).changedShare, 0.01);
    }
}

// The panel lists every parameter as the plug-in describes it: name, display name, the control
// for its kind, range, labels.
TEST_F(Preview, PanelListsThePluginsOwnParameters) {
    for (const char* plugin : {ZEL_PLUGIN_PATH, ZEL_CHECK_PLUGIN, ZEL_PANEL_PLUGIN_1}) {
        SCOPED_TRACE(plugin);
        zelhost::FFGLPlugin probe;
        ASSERT_TRUE(probe.Load(plugin)) << probe.Error();
        std::vector<zelhost::ParamInfo> params;
        ASSERT_TRUE(probe.DescribeParameters(params)) << probe.Error();
        {
            // Display names may come from an instance only, as a host panel asks them.
            zelhost::HostGLContext context;
            ASSERT_TRUE(context.Create(4, 1)) << context.Error();
            auto instance = probe.Instantiate(FFGLViewport{0, 0, 64, 64});
            ASSERT_NE(instance, nullptr) << probe.Error();
            for (auto& p : params)
                if (auto n = instance->ParameterDisplayName(p.index)) p.displayName = *n;
            instance->Deinstantiate();
        }
        probe.Unload();
        const std::string dump = scratch_.File("panel.json");
        const ProcessResult run = RunScript(plugin, "160x90", "frames 1\ndump-panel " + dump + "\nquit\n");
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        const json panel = Dump(dump);
        ASSERT_EQ(panel["parameters"].size(), params.size());
        for (std::size_t i = 0; i < params.size(); ++i) {
            const json& e = panel["parameters"][i];
            const zelhost::ParamInfo& p = params[i];
            EXPECT_EQ(e["name"], p.name);
            EXPECT_EQ(e["label"], p.displayName.empty() ? p.name : p.displayName);
            const char* widget = p.IsText()                     ? "text field"
                                 : p.IsOption()                 ? "drop-down"
                                 : p.type == FF_TYPE_EVENT      ? "button"
                                 : p.type == FF_TYPE_BOOLEAN    ? "check box"
                                 : p.type == FF_TYPE_INTEGER    ? "integer"
                                                                : "slider";
            EXPECT_EQ(e["widget"], widget) << p.name;
            if (std::string(widget) == "slider") {
                EXPECT_FLOAT_EQ(e["min"].get<float>(), p.min) << p.name;
                EXPECT_FLOAT_EQ(e["max"].get<float>(), p.max) << p.name;
            }
            std::vector<std::string> labels;
            for (const auto& el : p.elements) labels.push_back(el.name);
            EXPECT_EQ(e["options"].get<std::vector<std::string>>(), labels) << p.name;
            EXPECT_EQ(e["reset"].get<bool>(), std::string(widget) != "button") << p.name;
        }
    }
}

// Every control kind, the plug-in's own value text, reset per parameter and for all.
TEST_F(Preview, PanelShowsValuesAndResetsThem) {
    const std::string set = scratch_.File("set.json"), one = scratch_.File("one.json"), all = scratch_.File("all.json");
    const ProcessResult run = RunScript(ZEL_PANEL_PLUGIN_1, "160x90",
                                        "set Level 0.25\nset Pattern Dark\nset Invert on\nset Caption two words\n"
                                        "set Steps 9\nframes 1\ndump-panel " + set +
                                            "\nreset Level\nreset Caption\nframes 1\ndump-panel " + one +
                                            "\nreset-all\nframes 1\ndump-panel " + all + "\nquit\n");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const json a = Dump(set), b = Dump(one), c = Dump(all);
    struct Want {
        const char* name;
        const char* set;
        const char* afterOne;
        const char* afterAll;
    };
    for (const Want& w : std::vector<Want>{{"Level", "0.25", "0.5", "0.5"},
                                           {"Pattern", "Dark", "Dark", "Solid"},
                                           {"Invert", "on", "on", "off"},
                                           {"Caption", "two words", "hello", "hello"},
                                           {"Steps", "9", "9", "4"}}) {
        SCOPED_TRACE(w.name);
        ASSERT_NE(Entry(a, w.name), nullptr);
        EXPECT_EQ((*Entry(a, w.name))["value"], w.set);
        EXPECT_EQ((*Entry(b, w.name))["value"], w.afterOne);
        EXPECT_EQ((*Entry(c, w.name))["value"], w.afterAll);
    }
    // "Level" has a value text of its own; the panel shows it beside the slider.
    EXPECT_EQ((*Entry(a, "Level"))["display"], "25 %");
    EXPECT_EQ((*Entry(c, "Level"))["display"], "50 %");
}

// A new build replaces the file (by rename): the values carry over by name and the new build
// draws. Then a file that is not a plug-in is written in place: the error is shown and the
// previous build keeps drawing.
TEST_F(Preview, HotReloadKeepsValuesAndSurvivesABrokenBuild) {
    const std::string plugin = scratch_.File("live.so");
    ASSERT_TRUE(CopyFile(ZEL_PANEL_PLUGIN_1, plugin));
    const std::string s1 = scratch_.File("s1.png"), s2 = scratch_.File("s2.png"), s3 = scratch_.File("s3.png");
    const std::string p2 = scratch_.File("p2.json"), p3 = scratch_.File("p3.json");
    int waits = 0;
    std::string replaceError;
    const ProcessResult run = RunScript(
        plugin, "120x60",
        "set Level 0.8\nset Hue 30\nset Pattern Bars\nset Caption abcdefgh\nframes 2\nshot " + s1 +
            "\nwait-reload\nframes 2\nshot " + s2 + "\ndump-panel " + p2 + "\nwait-reload\nframes 2\nshot " + s3 +
            "\ndump-panel " + p3 + "\nquit\n",
        {}, [&](const std::string& line) {
            if (line.find("waiting for the plug-in file to change") == std::string::npos) return;
            if (++waits == 1) {
                // A linker's way: written beside, renamed over.
                const std::string part = plugin + ".new";
                if (!CopyFile(ZEL_PANEL_PLUGIN_2, part) || std::rename(part.c_str(), plugin.c_str()) != 0)
                    replaceError = "cannot replace the plug-in by rename";
            } else {
                // Rewritten in place (same inode) with something that is not a plug-in.
                if (!WriteText(plugin, "this is not a shared object\n")) replaceError = "cannot rewrite the plug-in";
            }
        });
    ASSERT_TRUE(replaceError.empty()) << replaceError;
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(waits, 2);
    const auto shots = ShotLines(run.out);
    ASSERT_EQ(shots.size(), 3u) << run.out;
    Image first, second, third;
    std::string error;
    ASSERT_TRUE(LoadShotRegion(shots[0], first, error)) << error;
    ASSERT_TRUE(LoadShotRegion(shots[1], second, error)) << error;
    ASSERT_TRUE(LoadShotRegion(shots[2], third, error)) << error;

    // The second build swaps red and blue of the same colour: the values came along.
    const std::uint8_t* a = first.At(10, 30);
    const std::uint8_t* b = second.At(10, 30);
    EXPECT_NE(a[0], a[2]);
    EXPECT_EQ(b[0], a[2]);
    EXPECT_EQ(b[1], a[1]);
    EXPECT_EQ(b[2], a[0]);
    const json after = Dump(p2);
    EXPECT_EQ(after["status"], "");
    EXPECT_EQ((*Entry(after, "Level"))["value"], "0.8");
    EXPECT_EQ((*Entry(after, "Pattern"))["value"], "Bars");
    EXPECT_EQ((*Entry(after, "Caption"))["value"], "abcdefgh");

    // The broken file: the reason is in the window, the second build still runs and draws.
    const json broken = Dump(p3);
    const std::string status = broken["status"];
    EXPECT_NE(status.find("reload failed"), std::string::npos) << status;
    EXPECT_NE(status.find("cannot be loaded"), std::string::npos) << status;
    EXPECT_EQ(broken["parameters"].size(), 8u);
    EXPECT_EQ(CompareRgb(third, second).maxChannel, 0);
}

// A preset saved in the window renders the same frame in zel-render --preset.
TEST_F(Preview, SavedPresetRendersTheSameFrameInZelRender) {
    const std::string preset = scratch_.File("look.json"), shot = scratch_.File("look.png");
    const ProcessResult run = RunScript(ZEL_PLUGIN_PATH, "320x180",
                                        "set Radius 0.28\nset Swirl 2.5\nset Render_Scale 75%\nsave-preset " + preset +
                                            "\nframes 5\nshot " + shot + "\nquit\n");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const json saved = json::parse(ReadText(preset));
    EXPECT_EQ(saved["plugin"]["id"], "K7QZ");
    EXPECT_FLOAT_EQ(saved["parameters"]["Radius"].get<float>(), 0.28f);
    EXPECT_EQ(saved["parameters"]["Render_Scale"], "75%");  // options by label
    EXPECT_EQ(saved["parameters"].size(), 24u);
    const auto shots = ShotLines(run.out);
    ASSERT_EQ(shots.size(), 1u);
    Image window, rendered, defaults;
    std::string error;
    ASSERT_TRUE(LoadShotRegion(shots[0], window, error)) << error;
    ASSERT_TRUE(RenderFrame(ZEL_PLUGIN_PATH, "320x180", 4, {"--preset", preset}, rendered, error)) << error;
    EXPECT_LE(CompareRgb(window, rendered).maxChannel, 1);
    ASSERT_TRUE(RenderFrame(ZEL_PLUGIN_PATH, "320x180", 4, {}, defaults, error)) << error;
    EXPECT_GT(CompareRgb(window, defaults).changedShare, 0.01);
}

// A plug-in that fails a frame is reported in the window and unloaded; the window stays up.
TEST_F(Preview, PluginFailingMidRunIsReportedAndUnloaded) {
    const std::string dump = scratch_.File("after.json"), shot = scratch_.File("after.png");
    const ProcessResult run = RunScript(ZEL_PANEL_PLUGIN_1, "120x60",
                                        "frames 2\nset Fail on\nframes 2\ndump-panel " + dump + "\nshot " + shot + "\nquit\n");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const json after = Dump(dump);
    const std::string status = after["status"];
    EXPECT_NE(status.find("failed to process frame 2"), std::string::npos) << status;
    EXPECT_NE(status.find("unloaded"), std::string::npos) << status;
    EXPECT_EQ(after["parameters"].size(), 0u);
    // Nothing of the plug-in is drawn any more: the output region is the black backdrop.
    const auto shots = ShotLines(run.out);
    ASSERT_EQ(shots.size(), 1u);
    Image region;
    std::string error;
    ASSERT_TRUE(LoadShotRegion(shots[0], region, error)) << error;
    EXPECT_EQ(CompareRgb(region, Image(region.width, region.height)).maxChannel, 0);
}

// A mixer gets its two inputs every frame (it fails a frame without them) and a full panel.
TEST_F(Preview, MixerIsFedTwoInputs) {
    const std::string dump = scratch_.File("mixer.json"), shot = scratch_.File("mixer.png");
    const ProcessResult run =
        RunScript(ZEL_PANEL_MIXER, "120x60", "set Level 1\nset Hue 0\nframes 3\ndump-panel " + dump + "\nshot " + shot + "\nquit\n");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const json panel = Dump(dump);
    EXPECT_EQ(panel["status"], "");
    EXPECT_EQ(panel["parameters"].size(), 8u);
    const auto shots = ShotLines(run.out);
    ASSERT_EQ(shots.size(), 1u);
    Image region;
    std::string error;
    ASSERT_TRUE(LoadShotRegion(shots[0], region, error)) << error;
    EXPECT_EQ(region.At(10, 30)[0], 255);  // "Level" 1 at hue 0: full red, drawn
}

// Footage opaque everywhere, with the performer taken from its alpha, gets one warning (the first
// frame decides); with "Luma Key" set before the first frame, none.
TEST_F(Preview, AnOpaqueInputIsWarnedAboutWhileThePerformerIsItsAlpha) {
    Image opaque(64, 36);
    for (std::size_t i = 3; i < opaque.rgba.size(); i += 4) opaque.rgba[i] = 255;
    std::string error;
    const std::string input = scratch_.File("opaque.png");
    ASSERT_TRUE(zelhost::WritePngAtomic(input, opaque, error)) << error;
    struct Case {
        const char* script;
        bool warns;
    };
    const Case cases[] = {{"frames 3\nquit\n", true}, {"set Mask_Source Luma Key\nframes 3\nquit\n", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const ProcessResult run = RunScript(ZEL_PLUGIN_PATH, "64x36", c.script, {"--input", input});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        const std::string warning = "zel-preview: warning: the input is opaque everywhere";
        const std::size_t at = run.out.find(warning);
        EXPECT_EQ(at != std::string::npos, c.warns) << run.out;
        if (c.warns) {
            EXPECT_EQ(run.out.find(warning, at + 1), std::string::npos) << "once:\n" << run.out;
        }
    }
}

// The clock the plug-in is asked to follow is the one zel-render asks for: host time unless
// --wall-clock, which also clears an FX_DEMO_CLOCK the preview inherited. The panel source reads the
// switch as it loads and says in its "Caption" value text which clock that asks for.
TEST_F(Preview, AsksForTheClockAsZelRenderDoes) {
    struct Case {
        const char* what;
        bool inherited;  // FX_DEMO_CLOCK in the preview's own environment
        bool wallClock;  // --wall-clock given
        const char* clock;
    };
    const Case cases[] = {
        {"neither", false, false, "host time"},
        {"inherited", true, false, "host time"},
        {"--wall-clock", false, true, "wall clock"},
        {"--wall-clock over an inherited switch", true, true, "wall clock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.inherited)
            ::setenv("FX_DEMO_CLOCK", "1", 1);
        else
            ::unsetenv("FX_DEMO_CLOCK");
        const std::string dump = scratch_.File("clock.json");
        std::vector<std::string> extra;
        if (c.wallClock) extra.push_back("--wall-clock");
        const ProcessResult run =
            RunScript(ZEL_PANEL_PLUGIN_1, "64x32", "frames 1\ndump-panel " + dump + "\nquit\n", extra);
        ::unsetenv("FX_DEMO_CLOCK");
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        const json panel = Dump(dump);
        const json* caption = Entry(panel, "Caption");
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ((*caption)["display"], std::string("hello (") + c.clock + ")");
    }
}

// A preset's value the plug-in refuses stops the start with a message naming it, in zel-preview as
// in zel-render (the panel source refuses a caption longer than 64 characters).
TEST_F(Preview, APresetValueThePluginRefusesIsReported) {
    const std::string preset = scratch_.File("long-caption.json");
    ASSERT_TRUE(WriteText(preset, R"({"parameters": {"Level": 0.25, "Caption": ")" + std::string(65, 'x') + R"("}})"));
    const ProcessResult preview = RunScript(ZEL_PANEL_PLUGIN_1, "64x32", "frames 1\nquit\n", {"--preset", preset});
    const ProcessResult render = RunProcess(
        {ZEL_RENDER_PATH, ZEL_PANEL_PLUGIN_1, "--preset", preset, "--size", "64x32", "--frames", "1", "--quiet"}, {});
    for (const ProcessResult* r : {&preview, &render}) {
        EXPECT_EQ(r->exitCode, 1) << r->out << r->err;
        EXPECT_NE(r->err.find("refused the value 'xxxx"), std::string::npos) << r->err;
        EXPECT_NE(r->err.find("'Caption'"), std::string::npos) << r->err;
    }
    EXPECT_NE(preview.err.find("long-caption.json"), std::string::npos) << "names the preset: " << preview.err;
}

// Script mistakes name the file and line, and fail the run.
TEST_F(Preview, ScriptErrorsNameTheLine) {
    struct Case {
        const char* script;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{{"frames 1\njump 3\n", ":2: unknown command 'jump'"},
                                           {"frames 0\n", ":1: 'frames' takes a count"},
                                           {"set Levl 0.5\n", "unknown parameter 'Levl' (did you mean 'Level'?)"},
                                           {"set Level 7\n", "out of range"}}) {
        SCOPED_TRACE(c.script);
        const ProcessResult run = RunScript(ZEL_CHECK_PLUGIN, "64x64", c.script);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace

namespace {

// zel-render --preset: refused with --set's message when it does not fit; --set wins over it.
TEST(ZelRenderPreset, RefusesAMisfitAndYieldsToSet) {
    Scratch scratch;
    const std::string bad = scratch.File("bad.json"), good = scratch.File("good.json");
    ASSERT_TRUE(WriteText(bad, R"({"parameters": {"Levl": 0.2}})"));
    ProcessResult r = RunProcess({ZEL_RENDER_PATH, ZEL_CHECK_PLUGIN, "--preset", bad, "--frames", "1"}, {});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("unknown parameter 'Levl' (did you mean 'Level'?)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("bad.json"), std::string::npos) << r.err;

    // The check effect fills its output with red = "Level", green = 1 for "Mode" B.
    ASSERT_TRUE(WriteText(good, R"({"plugin": {"id": "CKA0"}, "parameters": {"Level": 0.2, "Mode": "B"}})"));
    struct Case {
        std::vector<std::string> extra;
        int red, green;
    };
    for (const Case& c : std::vector<Case>{{{}, 51, 255}, {{"--set", "Level=0.8"}, 204, 255}}) {
        const std::string out = scratch.File("out" + std::to_string(c.red));
        std::vector<std::string> argv{ZEL_RENDER_PATH, ZEL_CHECK_PLUGIN, "--preset", good, "--size", "8x8",
                                      "--frames", "1", "--out", out, "--no-video", "--quiet"};
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        r = RunProcess(argv, {});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        Image frame;
        std::string error;
        ASSERT_TRUE(zelhost::LoadImageFile(out + "/frame_0000.png", frame, error)) << error;
        EXPECT_EQ(frame.At(4, 4)[0], c.red);
        EXPECT_EQ(frame.At(4, 4)[1], c.green);
    }
}

}  // namespace

namespace {

// The live ffmpeg path a camera takes (here fed by ffmpeg's own test pattern instead of a
// device): frames of the asked size, a new picture for a new frame index, the same one again for
// the same index; and a video file played through it, looping past its end.
TEST(StreamSource, DeliversFramesOfTheAskedSizeAndLoopsAVideo) {
    std::string error;
    auto live = zelhost::StreamSource::Open({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25"}, 48, 32,
                                            "test pattern", error);
    ASSERT_NE(live, nullptr) << error;
    Image a, again, b;
    ASSERT_TRUE(live->Frame(0, 0.0, a, error)) << error;
    ASSERT_TRUE(live->Frame(0, 0.0, again, error)) << error;
    ASSERT_TRUE(live->Frame(1, 0.04, b, error)) << error;
    EXPECT_EQ(a.width, 48);
    EXPECT_EQ(a.height, 32);
    EXPECT_EQ(a.rgba, again.rgba);
    EXPECT_NE(a.rgba, b.rgba);  // the pattern's counter moves
    EXPECT_EQ(a.At(0, 0)[3], 255);

    Scratch scratch;
    const std::string video = scratch.File("clip.mp4");
    const ProcessResult made = RunProcess({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                           "testsrc=size=64x48:rate=10:duration=0.5", "-pix_fmt", "yuv420p", video},
                                          {});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    auto clip = zelhost::OpenVideoStream(video, 10.0, error);
    ASSERT_NE(clip, nullptr) << error;
    for (int f = 0; f < 12; ++f) ASSERT_TRUE(clip->Frame(f, f / 10.0, a, error)) << "frame " << f << ": " << error;
    EXPECT_EQ(a.width, 64);  // the video's own size, as zel-render hands video frames over
    EXPECT_EQ(a.height, 48);
    EXPECT_EQ(zelhost::OpenVideoStream(scratch.File("none.mp4"), 10.0, error), nullptr);
    EXPECT_NE(error.find("none.mp4"), std::string::npos);
    EXPECT_EQ(zelhost::OpenCameraSource("/dev/no-such-camera", 64, 48, error), nullptr);
    EXPECT_NE(error.find("/dev/no-such-camera"), std::string::npos);
}

}  // namespace

namespace {

std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// On a 1280x800 screen the window fits the screen whatever the output's size, and the panel at
// its right edge is drawn inside it: the output is letterboxed into what the panel leaves.
TEST(PreviewOnASmallScreen, TheWindowFitsAndThePanelStaysInIt) {
    VirtualDisplay display;
    std::string error;
    ASSERT_TRUE(display.Start(error, "1280x800")) << error;
    Scratch scratch;
    struct Case {
        const char* size;
        bool shrinks;  // asks for more than the screen (output + 440 px of panel)
    };
    for (const Case& c : std::vector<Case>{{"320x180", false}, {"1280x720", true}, {"1920x1080", true}}) {
        SCOPED_TRACE(c.size);
        const std::string shot = scratch.File(std::string("fit-") + c.size + ".png"),
                          dump = scratch.File(std::string("fit-") + c.size + ".json"),
                          script = scratch.File(std::string("fit-") + c.size + ".txt");
        ASSERT_TRUE(WriteText(script, "frames 2\ndump-panel " + dump + "\nshot " + shot + "\nquit\n"));
        const ProcessResult run = RunProcess({ZEL_PREVIEW_PATH, ZEL_PANEL_PLUGIN_1, "--size", c.size, "--background",
                                              "black", "--script", script},
                                             {"DISPLAY=" + display.Name()});
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        Image window;
        ASSERT_TRUE(zelhost::LoadImageFile(shot, window, error)) << error;
        EXPECT_LE(window.width, 1280);
        EXPECT_LE(window.height, 800);
        const auto shots = ShotLines(run.out);
        ASSERT_EQ(shots.size(), 1u);
        const ShotLine& s = shots[0];
        // The output lies left of the panel; shrunk only when the window had to be.
        EXPECT_LE(s.x + s.width, window.width - 440);
        int w = 0, h = 0;
        ASSERT_EQ(std::sscanf(c.size, "%dx%d", &w, &h), 2);
        EXPECT_EQ(s.width < w, c.shrinks) << s.width;
        // The panel is drawn in the window's last 440 columns: ImGui's window is lighter than
        // the preview's backdrop and carries text (many distinct shades).
        int lit = 0;
        for (int y = 0; y < window.height; y += 4)
            for (int x = window.width - 430; x < window.width; x += 4) lit += window.At(x, y)[0] > 30 ? 1 : 0;
        EXPECT_GT(lit, 50) << "the panel is not drawn inside the window";
        EXPECT_EQ(json::parse(ReadText(dump))["parameters"].size(), 8u);
    }
}

// What zel-render refuses as input, the preview refuses with the same message and exit 2, printed
// once with one prefix and naming the user's file; a file that is no plug-in is named as the user
// gave it, never as the preview's private copy of it.
TEST(PreviewRefusals, AsZelRenderRefusesThemOnceNamingTheUsersFile) {
    VirtualDisplay display;
    std::string error;
    ASSERT_TRUE(display.Start(error)) << error;
    Scratch scratch;
    const std::string text = scratch.File("notes.txt"), fake = scratch.File("fake-plugin.so"),
                      script = scratch.File("quit.txt");
    ASSERT_TRUE(WriteText(text, "these are my notes, not a video\n"));
    ASSERT_TRUE(WriteText(fake, "not a library\n"));
    ASSERT_TRUE(WriteText(script, "frames 1\nquit\n"));
    struct Case {
        const char* what;
        std::vector<std::string> preview, render;  // the arguments after the program
        std::string message, named;
    };
    const std::vector<Case> cases{
        {"a text file as input", {ZEL_CHECK_PLUGIN, "--input", text}, {ZEL_CHECK_PLUGIN, "--input", text, "--frames", "1"},
         "is neither a readable image nor a video ffmpeg can decode", text},
        {"a missing input", {ZEL_CHECK_PLUGIN, "--input", scratch.File("gone.mp4")},
         {ZEL_CHECK_PLUGIN, "--input", scratch.File("gone.mp4"), "--frames", "1"}, "cannot be read",
         scratch.File("gone.mp4")},
        {"a file that is no library", {fake}, {fake, "--frames", "1"}, "cannot be loaded as a library", fake},
        {"a missing plug-in", {scratch.File("gone.so")}, {scratch.File("gone.so"), "--frames", "1"}, "cannot be read",
         scratch.File("gone.so")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> preview{ZEL_PREVIEW_PATH};
        preview.insert(preview.end(), c.preview.begin(), c.preview.end());
        preview.insert(preview.end(), {"--script", script});
        std::vector<std::string> render{ZEL_RENDER_PATH};
        render.insert(render.end(), c.render.begin(), c.render.end());
        const ProcessResult p = RunProcess(preview, {"DISPLAY=" + display.Name()});
        const ProcessResult r = RunProcess(render, {});
        EXPECT_EQ(p.exitCode, 2) << p.out << p.err;
        EXPECT_EQ(r.exitCode, 2) << r.err;
        for (const auto* run : {&p, &r}) {
            EXPECT_EQ(Occurrences(run->err, c.message), 1u) << run->err;
            EXPECT_NE(run->err.find("'" + c.named + "'"), std::string::npos) << run->err;
            // The preview's private copies live in a folder "zel-preview-XXXXXX".
            EXPECT_FALSE(std::regex_search(run->err, std::regex("zel-preview-[A-Za-z0-9]{6}/")))
                << "names a private copy: " << run->err;
            EXPECT_EQ(run->err.find("Invalid data"), std::string::npos) << "ffmpeg's own words: " << run->err;
        }
        // Every line of the preview's errors carries the one prefix.
        EXPECT_EQ(Occurrences(p.err, "\n"), Occurrences(p.err, "zel-preview: error: ")) << p.err;
        EXPECT_EQ(Occurrences(r.err, "\n"), Occurrences(r.err, "zel-render: error: ")) << r.err;
        // The same words after each tool's prefix.
        EXPECT_EQ(p.err.substr(p.err.find(c.message)), r.err.substr(r.err.find(c.message))) << p.err << r.err;
    }
}

// Quitting while a video plays ends ffmpeg without its "Broken pipe" reaching the terminal.
TEST(PreviewVideo, QuittingMidVideoLeavesNoFfmpegNoise) {
    VirtualDisplay display;
    std::string error;
    ASSERT_TRUE(display.Start(error)) << error;
    Scratch scratch;
    const std::string video = scratch.File("long.mp4"), script = scratch.File("quit.txt");
    const ProcessResult made = RunProcess({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                           "testsrc=size=160x90:rate=30:duration=20", "-pix_fmt", "yuv420p", video},
                                          {});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_TRUE(WriteText(script, "frames 3\nquit\n"));
    for (int run = 0; run < 3; ++run) {
        const ProcessResult p = RunProcess({ZEL_PREVIEW_PATH, ZEL_CHECK_PLUGIN, "--input", video, "--size", "160x90",
                                            "--script", script},
                                           {"DISPLAY=" + display.Name()});
        EXPECT_EQ(p.exitCode, 0) << p.err;
        EXPECT_EQ(p.err, "") << "run " << run;
    }
}

}  // namespace

namespace {

// A mixer's gallery gets both its inputs on every panel (it fails a frame without them), and a
// value that makes the plug-in fail is a marked panel, not the end of the gallery: the other
// sheets, index.html and an INCOMPLETE list are written, and the run exits 1.
TEST(ZelRenderGallery, AMixerGetsTwoInputsAndAFailingValueIsMarked) {
    Scratch scratch;
    const std::string out = scratch.File("g");
    const ProcessResult r = RunProcess({ZEL_RENDER_PATH, ZEL_PANEL_MIXER, "--gallery", "--size", "48x27", "--frames",
                                        "2", "--out", out},
                                       {});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string index = ReadText(out + "/index.html"), incomplete = ReadText(out + "/INCOMPLETE");
    EXPECT_NE(index.find("Incomplete: 1 panel could not be rendered"), std::string::npos) << index;
    EXPECT_NE(index.find("class=\"failed\">on: failed: "), std::string::npos) << index;
    EXPECT_NE(incomplete.find("Fail at on: "), std::string::npos) << incomplete;
    EXPECT_EQ(Occurrences(incomplete, " at "), 1u) << incomplete;  // only that panel
    EXPECT_NE(r.err.find("Fail: 2 panels"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(1 panel failed)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("zel-render: error: gallery incomplete: 1 panel could not be rendered"), std::string::npos)
        << r.err;
    // Every parameter's sheet was written, the failing one included.
    for (const char* sheet : {"00_Level.png", "01_Hue.png", "06_Steps.png", "07_Fail.png"}) {
        Image picture;
        std::string error;
        EXPECT_TRUE(zelhost::LoadImageFile(out + "/" + sheet, picture, error)) << sheet << ": " << error;
    }
    // The mixer fails any frame without both inputs, so the sheets above were drawn with two;
    // "Level" at its maximum lights a third of its sheet (the last panel's left half).
    Image level;
    std::string error;
    ASSERT_TRUE(zelhost::LoadImageFile(out + "/00_Level.png", level, error)) << error;
    int bright = 0;
    for (int y = 0; y < level.height; ++y)
        for (int x = 0; x < level.width; ++x) bright += level.At(x, y)[0] > 150 ? 1 : 0;
    EXPECT_GT(bright, 24 * 27 / 2) << "the mixer drew nothing at Level 1";
    // A folder left incomplete (the source fails at "Fail" on too) and then rendered again by a
    // plug-in that finishes: the earlier run's marker goes, the exit is 0.
    const std::string clean = scratch.File("again");
    const ProcessResult first = RunProcess({ZEL_RENDER_PATH, ZEL_PANEL_PLUGIN_1, "--gallery", "--size", "48x27",
                                            "--frames", "2", "--out", clean},
                                           {});
    EXPECT_EQ(first.exitCode, 1) << first.err;
    const ProcessResult check = RunProcess({ZEL_RENDER_PATH, ZEL_CHECK_PLUGIN, "--gallery", "--size", "48x27", "--frames",
                                            "2", "--out", clean},
                                           {});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    struct stat st {};
    EXPECT_NE(::stat((clean + "/INCOMPLETE").c_str(), &st), 0) << "the marker of the earlier run stayed";
}

}  // namespace

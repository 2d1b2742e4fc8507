// zel-render run as a process against the built plug-in: bad input is refused with a message
// naming the culprit and a non-zero exit, a small render writes readable frames, and a render
// that fails half-way leaves its folder marked incomplete. The parameters used are discovered
// from the plug-in, so the cases hold for whatever effect the plug-in carries.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/driver/ParamValues.h"
#include "host/driver/FFGLHost.h"
#include "host/media/Image.h"
#include "host/media/InputSource.h"
#include "tests/support/ProcessRun.h"

using namespace zelhost;

namespace {

using zeltest::RunResult;
using zeltest::Slurp;
using zeltest::TempDir;

bool Exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

RunResult RunZelRender(const std::vector<std::string>& args, const TempDir& scratch) {
    return zeltest::RunProgram(ZEL_RENDER_PATH, args, scratch);
}

// The first slider and the first option of the plug-in, for building cases.
struct Discovered {
    std::vector<ParamInfo> params;
    const ParamInfo* slider = nullptr;
    const ParamInfo* option = nullptr;
};
const Discovered& Params() {
    static Discovered d = [] {
        Discovered x;
        FFGLPlugin plugin;
        if (plugin.Load(ZEL_PLUGIN_PATH)) plugin.DescribeParameters(x.params);
        for (const auto& p : x.params) {
            if (!x.slider && p.type == FF_TYPE_STANDARD && p.max > p.min) x.slider = &p;
            if (!x.option && p.IsOption() && !p.elements.empty()) x.option = &p;
        }
        return x;
    }();
    return d;
}

}  // namespace

TEST(ZelRenderCli, BadInputIsRefusedNamingTheCulprit) {
    const Discovered& d = Params();
    ASSERT_NE(d.slider, nullptr) << "the plug-in has a slider parameter";
    ASSERT_NE(d.option, nullptr) << "the plug-in has an option parameter";
    TempDir dir;
    std::ofstream(dir.File("not-a-plugin.so")) << "plain text, no ELF header";
    std::ofstream(dir.File("broken.png")) << "not a png";
    char above[32];
    std::snprintf(above, sizeof above, "%g",
                  static_cast<double>(d.slider->max + (d.slider->max - d.slider->min) + 1.0f));
    const std::string plugin = ZEL_PLUGIN_PATH;
    const std::string out = dir.File("out");

    struct Case {
        std::string what;
        std::vector<std::string> args;
        std::vector<std::string> mustMention;
    };
    const std::vector<Case> cases = {
        {"missing plug-in file", {dir.File("nowhere.so"), "--frames", "1"}, {dir.File("nowhere.so")}},
        {"file that is not a plug-in", {dir.File("not-a-plugin.so"), "--frames", "1"}, {"not-a-plugin.so"}},
        {"plug-in that is a folder", {dir.File(""), "--frames", "1"}, {"not a regular file"}},
        {"missing input file", {plugin, "--input", dir.File("absent.png"), "--out", out}, {"absent.png"}},
        {"unreadable input image", {plugin, "--input", dir.File("broken.png"), "--out", out}, {"broken.png"}},
        {"unknown parameter",
         {plugin, "--set", "No_Such_Param=1", "--out", out},
         {"No_Such_Param", d.slider->name}},
        {"unknown label",
         {plugin, "--set", d.option->name + "=No Such Label", "--out", out},
         {"No Such Label", d.option->name, d.option->elements[0].name}},
        {"value out of range",
         {plugin, "--set", d.slider->name + "=" + above, "--out", out},
         {d.slider->name, FormatRangeOrLabels(*d.slider)}},
        {"assignment without a value", {plugin, "--set", d.slider->name, "--out", out}, {d.slider->name}},
        {"malformed size", {plugin, "--size", "wide", "--out", out}, {"wide"}},
        {"unknown background", {plugin, "--background", "pink", "--out", out}, {"pink"}},
        {"input and synthetic together",
         {plugin, "--synthetic", "--input", dir.File("broken.png")},
         {"--input"}},
    };
    for (const Case& c : cases) {
        const RunResult r = RunZelRender(c.args, dir);
        EXPECT_NE(r.exitCode, 0) << c.what;
        for (const auto& m : c.mustMention)
            EXPECT_NE(r.err.find(m), std::string::npos) << c.what << ": stderr lacks '" << m << "':\n"
                                                        << r.err;
        EXPECT_FALSE(Exists(out + "/frame_0000.png"))
            << c.what << ": nothing rendered before the input was checked";
        EXPECT_FALSE(Exists(out + "/contact.png")) << c.what;
    }
}

TEST(ZelRenderCli, ListParamsShowsEveryParameterWithDefaults) {
    const Discovered& d = Params();
    ASSERT_FALSE(d.params.empty());
    TempDir dir;
    const RunResult r = RunZelRender({ZEL_PLUGIN_PATH, "--list-params", "--size", "64x36"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const auto& p : d.params)
        EXPECT_NE(r.out.find(p.name), std::string::npos) << p.name << "\n" << r.out;
    ASSERT_NE(d.option, nullptr);
    for (const auto& e : d.option->elements)
        EXPECT_NE(r.out.find(e.name), std::string::npos) << "labels listed\n" << r.out;
    // A terminal of 100 columns shows every line whole; the count's noun agrees with it.
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) EXPECT_LE(line.size(), 100u) << line;
    EXPECT_NE(r.out.find(", " + std::to_string(d.params.size()) + " parameters\n"), std::string::npos) << r.out;
}

// A file that is no plug-in is the command line's mistake (exit 2) in every command, with our
// message only; so is an input that is neither an image nor a video, without ffmpeg's own words.
TEST(ZelRenderCli, AFileThatIsNoPluginOrNoInputIsExitTwoWithOurMessageOnly) {
    TempDir dir;
    std::ofstream(dir.File("text.so")) << "plain text, no ELF header";
    std::ofstream(dir.File("notes.txt")) << "my notes, not a video";
    // A real shared library that exports no plugMain: the maths library this test runs on (not the
    // C++ runtime, whose second copy would keep its exception pool when unloaded, a leak of its own).
    Dl_info runtime{};
    ASSERT_NE(::dladdr(::dlsym(RTLD_DEFAULT, "cbrt"), &runtime), 0);
    ASSERT_NE(runtime.dli_fname, nullptr);
    const std::string noEntry = dir.File("no-entry.so");
    {
        std::ifstream from(runtime.dli_fname, std::ios::binary);
        std::ofstream to(noEntry, std::ios::binary);
        to << from.rdbuf();
    }
    const std::string checkPlugin = std::string(ZEL_CHECK_PLUGIN_DIR) + "/check_none.so";
    struct Case {
        const char* what;
        std::string file;     // the plug-in argument
        std::string message;  // the one line expected after the prefix, in part
    };
    const Case files[] = {
        {"not a library", dir.File("text.so"), "'" + dir.File("text.so") + "' cannot be loaded as a library"},
        {"a library without plugMain", noEntry, "'" + noEntry + "' is not an FFGL plug-in: it exports no plugMain"},
        {"a missing file", dir.File("gone.so"), "'" + dir.File("gone.so") + "' cannot be read"},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"--frames", "1"}, {"--list-params"}, {"--gallery", "--out", dir.File("g")}, {"--frames", "1", "--out", dir.File("o")}};
    for (const Case& c : files) {
        for (const auto& command : commands) {
            std::vector<std::string> args{c.file};
            args.insert(args.end(), command.begin(), command.end());
            const RunResult r = RunZelRender(args, dir);
            SCOPED_TRACE(std::string(c.what) + " with " + command[0]);
            EXPECT_EQ(r.exitCode, 2) << r.err;
            EXPECT_EQ(r.err.rfind("zel-render: error: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line:\n" << r.err;
        }
    }
    const RunResult text = RunZelRender({checkPlugin, "--input", dir.File("notes.txt"), "--frames", "1"}, dir);
    EXPECT_EQ(text.exitCode, 2) << text.err;
    EXPECT_EQ(text.err, "zel-render: error: input file '" + dir.File("notes.txt") +
                            "' is neither a readable image nor a video ffmpeg can decode\n");
    // --out says what it replaces.
    const RunResult help = RunZelRender({"--help"}, dir);
    EXPECT_NE(help.out.find("frame_NNNN.png, contact.png and demo.mp4 already there is deleted first"),
              std::string::npos)
        << help.out;
}

TEST(ZelRenderCli, SmallRenderWritesReadableFramesAndASheet) {
    const Discovered& d = Params();
    ASSERT_NE(d.option, nullptr);
    TempDir dir;
    const std::string out = dir.File("render/nested");
    const std::string label = d.option->elements.back().name;
    const RunResult r = RunZelRender({ZEL_PLUGIN_PATH, "--size", "64x36", "--frames", "3", "--fps", "24",
                                      "--set", d.option->name + "=" + label, "--hw-pad", "--out", out},
                                     dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("frames/s"), std::string::npos) << "progress with a rate:\n" << r.err;
    for (int f = 0; f < 3; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%04d.png", f);
        Image im;
        std::string err;
        ASSERT_TRUE(LoadImageFile(out + name, im, err)) << err;
        EXPECT_EQ(im.width, 64);
        EXPECT_EQ(im.height, 36);
        EXPECT_EQ(im.At(0, 0)[3], 255) << "composited over black by default";
    }
    EXPECT_FALSE(Exists(out + "/frame_0003.png"));
    EXPECT_TRUE(Exists(out + "/contact.png"));
    EXPECT_FALSE(Exists(out + "/INCOMPLETE")) << "a finished render is not marked incomplete";
    EXPECT_FALSE(Exists(out + "/frame_0000.png.part"));
    if (ProgramOnPath("ffmpeg")) {
        struct stat st {};
        ASSERT_EQ(::stat((out + "/demo.mp4").c_str(), &st), 0)
            << "ffmpeg is installed, so a video is written";
        EXPECT_GT(st.st_size, 0);
    }

    // A second, shorter render into the same folder leaves none of the first one's frames.
    const RunResult again =
        RunZelRender({ZEL_PLUGIN_PATH, "--size", "64x36", "--frames", "2", "--no-video", "--out", out}, dir);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_TRUE(Exists(out + "/frame_0001.png"));
    EXPECT_FALSE(Exists(out + "/frame_0002.png")) << "stale frame from the earlier render";
    EXPECT_FALSE(Exists(out + "/demo.mp4")) << "stale video from the earlier render";
}

TEST(ZelRenderCli, FailureHalfWayLeavesTheFolderMarkedIncomplete) {
    TempDir dir;
    const std::string seq = dir.File("seq"), out = dir.File("out");
    ASSERT_EQ(::mkdir(seq.c_str(), 0755), 0);
    Image good(16, 9);
    std::string err;
    ASSERT_TRUE(WritePngAtomic(seq + "/f1.png", good, err)) << err;
    ASSERT_TRUE(WritePngAtomic(seq + "/f2.png", good, err)) << err;
    std::ofstream(seq + "/f3.png") << "truncated";
    const RunResult r = RunZelRender(
        {ZEL_PLUGIN_PATH, "--size", "32x18", "--frames", "3", "--input", seq, "--out", out}, dir);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("f3.png"), std::string::npos) << r.err;
    EXPECT_TRUE(Exists(out + "/frame_0001.png")) << "frames before the failure are kept";
    EXPECT_TRUE(Exists(out + "/INCOMPLETE"));
    EXPECT_NE(Slurp(out + "/INCOMPLETE").find("f3.png"), std::string::npos) << "the marker says why";
    EXPECT_FALSE(Exists(out + "/contact.png"));
    EXPECT_FALSE(Exists(out + "/demo.mp4"));
}

namespace {

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

}  // namespace

TEST(ZelRenderCli, PassTimesPrintsOneLineOfEightValuesPer30Frames) {
    // The switch is the plug-in's; zel-render sets it for the plug-in it loads. Without the
    // switch (and without the variable in our own environment) there is no such line.
    ::unsetenv("FX_PASS_TIMES");
    TempDir dir;
    // A flat output keeps the plug-in's field passes (480 wide, as high as the aspect makes
    // them) cheap on a software renderer.
    const RunResult with =
        RunZelRender({ZEL_PLUGIN_PATH, "--size", "480x16", "--frames", "61", "--pass-times"}, dir);
    ASSERT_EQ(with.exitCode, 0) << with.err;
    const auto lines = LinesStartingWith(with.err, "passes ms:");
    ASSERT_EQ(lines.size(), 2u) << with.err;
    for (const std::string& l : lines) {
        std::istringstream in(l.substr(10));
        int values = 0;
        for (const char* name : {"stab", "fields", "hist", "pre", "state", "main", "blit", "debris"}) {
            std::string word;
            double v = -1.0;
            in >> word >> v;
            EXPECT_EQ(word, name) << l;
            EXPECT_GE(v, 0.0) << l;
            values += in ? 1 : 0;
        }
        EXPECT_EQ(values, 8) << l;
    }
    const RunResult without = RunZelRender({ZEL_PLUGIN_PATH, "--size", "480x16", "--frames", "31"}, dir);
    ASSERT_EQ(without.exitCode, 0) << without.err;
    EXPECT_TRUE(LinesStartingWith(without.err, "passes ms:").empty()) << without.err;
}

TEST(ZelRenderCli, ProgressLineShowsTheScaleRenderedAt) {
    TempDir dir;
    struct Case {
        const char* size;
        std::vector<std::string> extra;
        const char* scale;
    } const cases[] = {
        {"480x16", {}, "scale 100%"},  // Auto at a small size
        {"480x16", {"--set", "Render_Scale=Full"}, "scale 100%"},
        {"480x16", {"--set", "Render_Scale=75%"}, "scale 75%"},
        {"480x16", {"--set", "Render_Scale=3"}, "scale 50%"},  // by index
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{ZEL_PLUGIN_PATH, "--size", c.size, "--frames", "1"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = RunZelRender(args, dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto progress = LinesStartingWith(r.err, "frame ");
        ASSERT_FALSE(progress.empty()) << r.err;
        EXPECT_NE(progress.back().find(c.scale), std::string::npos) << progress.back();
    }
}

TEST(ZelRenderCli, CommandLineMistakesAreUsageErrorsWithThePrefix) {
    TempDir dir;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* mention;
    };
    const Case cases[] = {
        {"no arguments", {}, "plugin is required"},
        {"an option that does not exist", {ZEL_PLUGIN_PATH, "--bogus"}, "--bogus"},
        {"an option without its value", {ZEL_PLUGIN_PATH, "--frames"}, "--frames"},
        {"a value out of the option's range", {ZEL_PLUGIN_PATH, "--frames", "0"}, "--frames"},
        {"three inputs",
         {ZEL_PLUGIN_PATH, "--input", "a.png", "--input", "b.png", "--input", "c.png"},
         "at most twice"},
        {"--json without --check", {ZEL_PLUGIN_PATH, "--json"}, "--json goes with --check"},
    };
    for (const Case& c : cases) {
        const RunResult r = RunZelRender(c.args, dir);
        EXPECT_EQ(r.exitCode, 2) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err.rfind("zel-render: error: ", 0), 0u) << c.what << ": the prefix first\n" << r.err;
        EXPECT_NE(r.err.find(c.mention), std::string::npos) << c.what << "\n" << r.err;
    }
    const RunResult help = RunZelRender({"--help"}, dir);
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_NE(help.out.find("--wall-clock"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("--check-child"), std::string::npos) << "the child option is hidden\n"
                                                                 << help.out;
}

TEST(ZelRenderCli, AnEnormousImageHeaderEndsInOneLineAndNoFrames) {
    TempDir dir;
    // PNG signature and an IHDR claiming 100000 x 100000 RGBA pixels (40 GB decoded), then nothing.
    const unsigned char header[] = {0x89, 'P',  'N', 'G', '\r', '\n', 0x1a, '\n', 0,    0, 0,
                                    13,   'I',  'H', 'D', 'R',  0,    1,    0x86, 0xa0, 0, 1,
                                    0x86, 0xa0, 8,   6,   0,    0,    0,    0,    0,    0, 0};
    std::ofstream(dir.File("huge.png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(header), sizeof header);
    const std::string out = dir.File("out");
    const RunResult r = RunZelRender(
        {ZEL_PLUGIN_PATH, "--input", dir.File("huge.png"), "--size", "32x18", "--frames", "1", "--out", out},
        dir);
    EXPECT_NE(r.exitCode, 0) << r.err;
    EXPECT_LT(r.exitCode, 128) << "ended by a signal:\n" << r.err;
    EXPECT_NE(r.err.find("huge.png"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("100000x100000"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line:\n" << r.err;
    EXPECT_FALSE(Exists(out + "/frame_0000.png"));
}

TEST(ZelRenderCli, RendersFollowHostTimeUnlessTheWallClockIsAsked) {
    // Two renders of the same command give the same frames: zel-render makes the plug-in follow
    // host time (FX_DEMO_CLOCK) whatever the machine's speed. The environment of this test does
    // not have the variable, so the plug-in would follow the wall clock on its own.
    ::unsetenv("FX_DEMO_CLOCK");
    TempDir dir;
    std::vector<std::string> frames;
    for (const char* run : {"a", "b"}) {
        const std::string out = dir.File(run);
        const RunResult r = RunZelRender(
            {ZEL_PLUGIN_PATH, "--size", "64x36", "--frames", "6", "--no-video", "--quiet", "--out", out},
            dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        frames.push_back(Slurp(out + "/frame_0005.png"));
        ASSERT_FALSE(frames.back().empty());
    }
    EXPECT_TRUE(frames[0] == frames[1]) << "frame 5 differs between two identical renders";
    const RunResult wall = RunZelRender({ZEL_PLUGIN_PATH, "--size", "64x36", "--frames", "1", "--no-video",
                                         "--wall-clock", "--out", dir.File("c")},
                                        dir);
    EXPECT_EQ(wall.exitCode, 0) << wall.err;
}

// Footage opaque everywhere is worth a warning only while the performer is taken from the
// input's alpha; with the luma key, "Full Frame", keyed footage or a plug-in without these
// options nothing is said.
TEST(ZelRenderCli, AnOpaqueInputIsWarnedAboutOnceWhileThePerformerIsItsAlpha) {
    TempDir dir;
    Image opaque(32, 18), keyed(32, 18);
    for (std::size_t i = 3; i < opaque.rgba.size(); i += 4) opaque.rgba[i] = 255;
    keyed.At(5, 5)[3] = 255;
    std::string err;
    ASSERT_TRUE(WritePngAtomic(dir.File("opaque.png"), opaque, err)) << err;
    ASSERT_TRUE(WritePngAtomic(dir.File("keyed.png"), keyed, err)) << err;
    const std::string checkEffect = std::string(ZEL_CHECK_PLUGIN_DIR) + "/check_none.so";
    struct Case {
        const char* what;
        std::string plugin;
        const char* input;
        std::vector<std::string> sets;
        bool warns;
    };
    const Case cases[] = {
        {"defaults", ZEL_PLUGIN_PATH, "opaque.png", {}, true},
        {"luma key", ZEL_PLUGIN_PATH, "opaque.png", {"--set", "Mask_Source=Luma Key"}, false},
        {"full frame", ZEL_PLUGIN_PATH, "opaque.png", {"--set", "Scope=Full Frame"}, false},
        {"keyed footage", ZEL_PLUGIN_PATH, "keyed.png", {}, false},
        {"a plug-in without the options", checkEffect, "opaque.png", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{c.plugin,   "--input", dir.File(c.input), "--size", "32x18",
                                      "--frames", "3",       "--quiet"};
        args.insert(args.end(), c.sets.begin(), c.sets.end());
        const RunResult r = RunZelRender(args, dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::size_t at = r.err.find("opaque everywhere");
        if (!c.warns) {
            EXPECT_EQ(at, std::string::npos) << r.err;
            continue;
        }
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("opaque everywhere", at + 1), std::string::npos) << "once:\n" << r.err;
        EXPECT_NE(r.err.find("Luma Key"), std::string::npos) << r.err;
    }
}

// A user's keyed clip, as a VJ exports one: VP9 in WebM with alpha, 18 frames at 12 fps. The
// progress line names it with its own frame count, rate and length (not the number of frames the
// render needs), and its alpha reaches the plug-in (an opaque input would be warned about).
TEST(ZelRenderCli, AKeyedWebmIsNamedWithItsOwnLengthAndKeepsItsAlpha) {
    TempDir dir;
    const std::string clip = dir.File("keyed clip.webm");
    ASSERT_TRUE(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                            "color=c=white@0.6:size=32x18:rate=12,format=rgba", "-frames:v", "18", "-c:v",
                            "libvpx-vp9", "-pix_fmt", "yuva420p", clip}));
    const RunResult r = RunZelRender({ZEL_PLUGIN_PATH, "--input", clip, "--size", "32x18", "--frames", "5", "--fps",
                                      "30", "--no-video", "--out", dir.File("out")},
                                     dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("input: video " + clip + " (18 frames at 12 fps, 1.5 s, with alpha)"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("opaque everywhere"), std::string::npos) << r.err;
}

TEST(ZelRenderCli, AMixerRendersWithTwoInputsGivenOrSynthetic) {
    // The small test mixer answers FF_FAIL unless both inputs arrive, and fills its frame from
    // "Level" (0.5 by default: red 128 over black).
    const std::string mixer = std::string(ZEL_CHECK_PLUGIN_DIR) + "/check_mixer.so";
    TempDir dir;
    Image a(16, 9), b(16, 9);
    std::string err;
    ASSERT_TRUE(WritePngAtomic(dir.File("a.png"), a, err)) << err;
    ASSERT_TRUE(WritePngAtomic(dir.File("b.png"), b, err)) << err;
    const std::vector<std::vector<std::string>> runs = {
        {mixer, "--size", "16x9", "--frames", "2", "--no-video", "--out", dir.File("synthetic")},
        {mixer, "--input", dir.File("a.png"), "--input", dir.File("b.png"), "--size", "16x9", "--frames", "2",
         "--no-video", "--out", dir.File("given")},
        {mixer, "--input", dir.File("a.png"), "--size", "16x9", "--frames", "2", "--no-video", "--out",
         dir.File("one-given")},
    };
    for (const auto& args : runs) {
        const RunResult r = RunZelRender(args, dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        Image frame;
        ASSERT_TRUE(LoadImageFile(args.back() + "/frame_0001.png", frame, err)) << err;
        EXPECT_NEAR(frame.At(8, 4)[0], 128, 1);
    }
    const RunResult effectTwice = RunZelRender({ZEL_PLUGIN_PATH, "--input", dir.File("a.png"), "--input",
                                                dir.File("b.png"), "--frames", "1", "--size", "16x9"},
                                               dir);
    EXPECT_EQ(effectTwice.exitCode, 2) << effectTwice.err;
    EXPECT_NE(effectTwice.err.find("takes 1 input, not 2"), std::string::npos) << effectTwice.err;
}

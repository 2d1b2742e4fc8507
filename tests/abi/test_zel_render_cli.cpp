// zel-render run as a process against the built plug-in: bad input is refused with a message
// naming the culprit and a non-zero exit, a small render writes readable frames, and a render
// that fails half-way leaves its folder marked incomplete. The parameters used are discovered
// from the plug-in, so the cases hold for whatever effect the plug-in carries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/cli/CliSupport.h"
#include "host/driver/FFGLHost.h"
#include "host/media/Image.h"
#include "host/media/InputSource.h"

using namespace zelhost;

namespace {

struct RunResult {
    int exitCode = -1;
    std::string out, err;
};

std::string Slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool Exists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

class TempDir {
public:
    TempDir() {
        char templ[] = "/tmp/zel-render-test-XXXXXX";
        path_ = ::mkdtemp(templ);
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

RunResult RunZelRender(const std::vector<std::string>& args, const TempDir& scratch) {
    const std::string outPath = scratch.File("stdout.txt"), errPath = scratch.File("stderr.txt");
    std::vector<std::string> argv{ZEL_RENDER_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execv(cargs[0], cargs.data());
        ::_exit(127);
    }
    RunResult r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = Slurp(outPath);
    r.err = Slurp(errPath);
    return r;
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
    EXPECT_NE(r.out.find(FormatRangeOrLabels(*d.option)), std::string::npos) << "labels listed\n" << r.out;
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

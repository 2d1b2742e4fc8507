// The performance monitor's policy in a world of the test's making: a clock it sets, folders and
// files in memory, and GPU timestamps whose results arrive when the test says so. No GL.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ffgl/FFGLPluginSDK.h"
#include "framework/PerfMonitor.h"

using framework::PerfEnvironment;
using framework::PerfMonitor;
using framework::PerfSwitch;

namespace {

// Timestamps that become readable only when the test releases them. Reading one that the monitor
// was not told is available is the fault the monitor must never commit: it would stall the frame.
class FakeGpu : public framework::GpuTimestamps {
public:
    GLuint Create() override {
        ++live;
        return nextId++;
    }
    void Delete(GLuint& id) override {
        if (id) --live;
        id = 0;
    }
    void Record(GLuint id) override {
        stamps[id] = gpuClock;
        pending.insert(id);
        gpuClock += frameCost;
    }
    bool Available(GLuint id) override { return stamps.count(id) && !pending.count(id); }
    std::uint64_t Read(GLuint id) override {
        if (pending.count(id) || !stamps.count(id)) ++waitingReads;  // a real GL would block here
        return stamps[id];
    }
    void Finish() { pending.clear(); }  // the GPU catches up

    GLuint nextId = 1;
    int live = 0;
    std::uint64_t gpuClock = 1000;
    std::uint64_t frameCost = 2'500'000;  // 2.5 ms between consecutive recordings
    std::map<GLuint, std::uint64_t> stamps;
    std::set<GLuint> pending;
    int waitingReads = 0;
};

// Folders that exist, files in them, a clock and FX_PERF, all in memory.
struct World {
    double now = 100.0;
    bool perfVariable = false;
    std::vector<std::string> folders;
    std::set<std::string> existingFolders;
    std::set<std::string> markers;             // full paths of "perf_on" files
    std::map<std::string, std::string> files;  // appended text by path
    int statusQueries = 0;
    FakeGpu gpu;
    PerfSwitch shared;

    PerfEnvironment Env() {
        PerfEnvironment e;
        e.monotonicSeconds = [this] { return now; };
        e.localTimeText = [] { return std::string("2026-12-13 17:05:09"); };
        e.switchVariableSet = [this] { return perfVariable; };
        e.userFolders = [this] { return folders; };
        e.fileExists = [this](const std::string& p) {
            ++statusQueries;
            return markers.count(p) > 0;
        };
        e.appendToFile = [this](const std::string& p, const std::string& bytes) {
            const std::size_t slash = p.find_last_of('/');
            const std::string folder = slash == std::string::npos ? "" : p.substr(0, slash + 1);
            if (!folder.empty() && !existingFolders.count(folder)) return false;  // never created
            files[p] += bytes;
            return true;
        };
        e.pluginName = [] { return std::string("Zel Ryndel"); };
        e.gpu = &gpu;
        return e;
    }
    PerfMonitor Monitor() { return PerfMonitor(Env(), &shared); }
};

// One frame of `cpuMs` CPU time; advances the clock to the start of the next frame at `fps`.
void Frame(World& w, PerfMonitor& m, double cpuMs = 4.0, double fps = 50.0, int vw = 1920, int vh = 1080,
           float scale = 1.0f) {
    const double start = w.now;
    m.BeginFrame();
    w.now = start + cpuMs / 1000.0;
    m.EndFrame(vw, vh, scale);
    w.now = start + 1.0 / fps;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        out.push_back(text.substr(at, nl - at));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return out;
}

TEST(PerfLog, LineFormat) {
    framework::PerfLineValues v;
    v.time = "2026-12-13 17:05:09";
    v.name = "Zel Ryndel";
    v.width = 1920;
    v.height = 1080;
    v.scale = 0.75f;
    v.fps = 59.94;
    v.gpuMean = 3.456;
    v.gpuMax = 12.5;
    v.cpuMean = 1.234;
    v.cpuMax = 4.0;
    EXPECT_EQ(
        framework::FormatPerfLine(v),
        "2026-12-13 17:05:09  Zel Ryndel         1920x1080  scale  75%   59.9 fps  gpu   3.46 ms (max  12.50)"
        "  cpu  1.23 ms (max  4.00)\n");
    v.name = "A name longer than sixteen";
    v.gpuMean = -1.0;
    v.gpuMax = 0.0;
    v.width = 640;
    v.height = 360;
    v.scale = 1.0f;
    EXPECT_EQ(
        framework::FormatPerfLine(v),
        "2026-12-13 17:05:09  A name longer th    640x360   scale 100%   59.9 fps  gpu  -1.00 ms (max   0.00)"
        "  cpu  1.23 ms (max  4.00)\n");
}

TEST(PerfLog, NameFieldOfSixteenCharactersIsReadBounded) {
    // A name that fills the record's 16-byte field leaves no terminator: the plug-in type that
    // follows it in the record must not leak into the line.
    const CFFGLPluginInfo info(nullptr, "TSTX", "SixteenCharsName", 2, 1, 1, 0, FF_EFFECT, "", "");
    const FFPluginInfo* record = info.GetPluginInfo();
    ASSERT_EQ(std::string(record->PluginName, 16), "SixteenCharsName");
    EXPECT_EQ(framework::BoundedName(record->PluginName, sizeof record->PluginName), "SixteenCharsName");
    EXPECT_EQ(PerfEnvironment::System().pluginName(), "SixteenCharsName");

    // Through a whole window of the monitor, with the system's way of finding the name.
    World w;
    w.perfVariable = true;
    w.folders = {"/docs/ZelFX/"};
    w.existingFolders = {"/docs/ZelFX/"};
    PerfEnvironment env = w.Env();
    env.pluginName = PerfEnvironment::System().pluginName;
    PerfMonitor m(env, &w.shared);
    for (int f = 0; f < 260; ++f) Frame(w, m);
    const auto lines = Lines(w.files["/docs/ZelFX/perf.log"]);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(19, 24), "  SixteenCharsName   192") << lines[0];

    EXPECT_EQ(framework::BoundedName("Short\0garbage", 16), "Short");
    EXPECT_EQ(framework::BoundedName(nullptr, 16), "");
}

TEST(PerfLog, WindowOfFiveSecondsWithInjectedClocks) {
    World w;
    w.perfVariable = true;
    w.folders = {"/docs/ZelFX/"};
    w.existingFolders = {"/docs/ZelFX/"};
    PerfMonitor m = w.Monitor();
    // 50 fps, 4 ms of CPU each; the GPU finishes each frame before the next one begins, so every
    // frame but the last of the window has its sample read by the next frame's begin.
    for (int f = 0; f < 251; ++f) {
        Frame(w, m, f == 100 ? 9.0 : 4.0);
        w.gpu.Finish();
    }
    const auto lines = Lines(w.files["/docs/ZelFX/perf.log"]);
    ASSERT_EQ(lines.size(), 1u);
    // GPU samples of 2.5 ms (the fake GPU's gap between two recordings), one for each frame but
    // the last; CPU mean (250 x 4 + 9) / 251.
    // The line is written by the first frame ending at or after 5 s: frames 0..250, 251 frames in
    // 5.004 s.
    EXPECT_EQ(lines[0],
              "2026-12-13 17:05:09  Zel Ryndel         1920x1080  scale 100%   50.2 fps  gpu   2.50 ms "
              "(max   2.50)  cpu  4.02 ms (max  9.00)");
    EXPECT_EQ(m.CpuSamples(), 0);  // statistics restarted after the line
    EXPECT_EQ(m.GpuSamples(), 0);
}

TEST(PerfLog, ScaleAndViewportOfTheFrameThatWrites) {
    World w;
    w.perfVariable = true;
    PerfMonitor m = w.Monitor();  // no user folder: perf.log in the current directory
    for (int f = 0; f < 251; ++f) Frame(w, m, 4.0, 50.0, 7680, 4320, 0.5f);
    const auto lines = Lines(w.files["perf.log"]);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("  7680x4320  scale  50%"), std::string::npos) << lines[0];
}

TEST(PerfLog, WhereTheLogGoes) {
    struct Case {
        const char* what;
        bool perfVariable;
        std::vector<std::string> folders;
        std::vector<std::string> markers;
        bool active;
        std::string folder;
    } const cases[] = {
        {"the marker in the second folder wins",
         false,
         {"/a/", "/b/", "/c/"},
         {"/b/perf_on", "/c/perf_on"},
         true,
         "/b/"},
        {"the first folder with a marker, also with FX_PERF",
         true,
         {"/a/", "/b/"},
         {"/b/perf_on"},
         true,
         "/b/"},
        {"FX_PERF without a marker: the first folder", true, {"/a/", "/b/"}, {}, true, "/a/"},
        {"FX_PERF and no folder at all: the current directory", true, {}, {}, true, ""},
        {"neither switch: off", false, {"/a/", "/b/"}, {}, false, ""},
        {"a marker in no listed folder does not count", false, {"/a/"}, {"/elsewhere/perf_on"}, false, ""},
    };
    for (const Case& c : cases) {
        World w;
        w.perfVariable = c.perfVariable;
        w.folders = c.folders;
        w.existingFolders.insert(c.folders.begin(), c.folders.end());
        w.markers.insert(c.markers.begin(), c.markers.end());
        PerfMonitor m = w.Monitor();
        for (int f = 0; f < 251; ++f) Frame(w, m);
        EXPECT_EQ(m.Active(), c.active) << c.what;
        EXPECT_EQ(m.Folder(), c.folder) << c.what;
        if (c.active) {
            ASSERT_EQ(w.files.size(), 1u) << c.what;
            EXPECT_EQ(w.files.begin()->first, c.folder + "perf.log") << c.what;
        } else {
            EXPECT_TRUE(w.files.empty()) << c.what;
            EXPECT_FALSE(m.QueriesExist()) << c.what << ": an inactive monitor makes no queries";
        }
    }
}

TEST(PerfLog, MissingFolderDropsTheLineAndStillRestartsTheWindow) {
    World w;
    w.perfVariable = true;
    w.folders = {"/gone/ZelFX/"};
    PerfMonitor m = w.Monitor();
    for (int f = 0; f < 251; ++f) Frame(w, m, 4.0);
    EXPECT_TRUE(w.files.empty());
    EXPECT_EQ(m.CpuSamples(), 0);
    // The folder appears: the next line covers only its own window, at a slower frame rate now
    // (a window that had kept the dropped frames would show about 37 fps).
    w.existingFolders.insert("/gone/ZelFX/");
    for (int f = 0; f < 130; ++f) Frame(w, m, 4.0, 25.0);
    const auto lines = Lines(w.files["/gone/ZelFX/perf.log"]);
    ASSERT_EQ(lines.size(), 1u);
    const std::size_t fps = lines[0].find(" fps");
    ASSERT_NE(fps, std::string::npos);
    EXPECT_NEAR(std::stod(lines[0].substr(fps - 5, 5)), 25.0, 0.2) << lines[0];
}

TEST(PerfLog, SwitchingOnAndOffTakesEffectWithinThreeSecondsAndScansRarely) {
    World w;
    w.folders = {"/docs/ZelFX/"};
    w.existingFolders = {"/docs/ZelFX/"};
    PerfMonitor m = w.Monitor();
    for (int f = 0; f < 100; ++f) Frame(w, m);  // 2 s, off
    EXPECT_FALSE(m.Active());

    w.markers.insert("/docs/ZelFX/perf_on");
    const double on = w.now;
    while (!m.Active() && w.now < on + 10.0) Frame(w, m);
    EXPECT_TRUE(m.Active());
    EXPECT_LE(w.now - on, 3.0 + 0.021) << "switching on took too long";

    w.markers.clear();
    const double off = w.now;
    while (m.Active() && w.now < off + 10.0) Frame(w, m);
    EXPECT_FALSE(m.Active());
    EXPECT_LE(w.now - off, 3.0 + 0.021) << "switching off took too long";

    // The file system was asked once per scan: at most every 3 s over the whole run.
    const double elapsed = w.now - 100.0;
    EXPECT_LE(w.statusQueries, static_cast<int>(elapsed / 3.0) + 1);
    EXPECT_GE(w.statusQueries, 2);
}

TEST(PerfLog, TwoInstancesShareOneScanAndAppendTheirOwnLines) {
    World w;
    w.perfVariable = true;
    w.folders = {"/docs/ZelFX/"};
    w.existingFolders = {"/docs/ZelFX/"};
    w.markers = {"/docs/ZelFX/perf_on"};
    PerfMonitor a = w.Monitor(), b = w.Monitor();
    for (int f = 0; f < 520; ++f) {  // 10.4 s; the host draws both clips every frame
        const double start = w.now;
        a.BeginFrame();
        w.now = start + 0.003;
        a.EndFrame(1280, 720, 1.0f);
        b.BeginFrame();
        w.now = start + 0.008;
        b.EndFrame(640, 360, 0.5f);
        w.now = start + 0.02;
    }
    const auto lines = Lines(w.files["/docs/ZelFX/perf.log"]);
    ASSERT_EQ(lines.size(), 4u);
    int fromA = 0, fromB = 0;
    for (const auto& l : lines) {
        fromA += l.find(" 1280x720  ") != std::string::npos && l.find("cpu  3.00 ms") != std::string::npos;
        fromB += l.find("  640x360   scale  50%") != std::string::npos &&
                 l.find("cpu  5.00 ms") != std::string::npos;
    }
    EXPECT_EQ(fromA, 2);
    EXPECT_EQ(fromB, 2);
    // One shared scan every 3 s for both, not one each.
    EXPECT_LE(w.statusQueries, 4);
}

TEST(PerfLog, NeverWaitsForTheGpuAndAWindowWithoutSamplesSaysSo) {
    World w;
    w.perfVariable = true;
    PerfMonitor m = w.Monitor();
    // The GPU never catches up during the whole window: the four pairs fill up, every later frame
    // skips its sample, and no result is asked for before it is there.
    for (int f = 0; f < 251; ++f) {
        Frame(w, m);
        EXPECT_LE(m.PairsInFlight(), PerfMonitor::kPairs);
    }
    EXPECT_EQ(m.PairsInFlight(), PerfMonitor::kPairs);
    EXPECT_EQ(w.gpu.waitingReads, 0);
    const auto lines = Lines(w.files["perf.log"]);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("gpu  -1.00 ms (max   0.00)"), std::string::npos) << lines[0];

    // Once the GPU has caught up, the next frame reads the four waiting pairs, still without a
    // waiting read.
    w.gpu.Finish();
    Frame(w, m);
    EXPECT_EQ(m.GpuSamples(), 4);
    EXPECT_EQ(w.gpu.waitingReads, 0);
    EXPECT_EQ(m.PairsInFlight(), 1);  // this frame's own pair
}

TEST(PerfLog, ClockThatJumpsBackStillRescans) {
    World w;
    w.folders = {"/docs/ZelFX/"};
    PerfMonitor m = w.Monitor();
    Frame(w, m);  // scan at t = 100: off; next scan at 103
    w.markers.insert("/docs/ZelFX/perf_on");
    w.now = 50.0;  // a monotonic clock that went back (another time base after a restart)
    PerfMonitor fresh = w.Monitor();
    Frame(w, fresh);
    EXPECT_TRUE(fresh.Active()) << "a next scan 53 s ahead must count as stale";
}

TEST(PerfLog, ReleaseDeletesTheQueriesAndTheNextActiveFrameMakesThemAgain) {
    World w;
    w.perfVariable = true;
    PerfMonitor m = w.Monitor();
    for (int f = 0; f < 6; ++f) Frame(w, m);
    EXPECT_EQ(w.gpu.live, 2 * PerfMonitor::kPairs);
    EXPECT_GT(m.PairsInFlight(), 0);
    m.Release();
    EXPECT_EQ(w.gpu.live, 0);
    EXPECT_EQ(m.PairsInFlight(), 0);
    EXPECT_FALSE(m.QueriesExist());
    m.Release();  // twice is harmless
    EXPECT_EQ(w.gpu.live, 0);
    Frame(w, m);
    EXPECT_EQ(w.gpu.live, 2 * PerfMonitor::kPairs);
    m.Release();
}

}  // namespace

// zel-frames, the verifier behind make test-windows: its comparison must fail past the tolerance
// and on missing frames, and its native render of our plug-in must write the frames, list the
// parameters and find no GL object left after deinstantiation.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct CommandRun {
    int exitCode = -1;
    std::string out;
};

CommandRun RunCommand(const std::string& command) {
    CommandRun r;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = ::pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class Scratch {
public:
    Scratch() {
        char templ[] = "/tmp/zel-frames-test-XXXXXX";
        path_ = ::mkdtemp(templ);
    }
    ~Scratch() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string Dir(const std::string& name) const {
        const std::string d = path_ + "/" + name;
        std::system(("mkdir -p '" + d + "'").c_str());
        return d;
    }

private:
    std::string path_;
};

void WriteFrame(const std::string& dir, int frame, const std::vector<unsigned char>& rgba, int w, int h) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%04d.zrgba", frame);
    std::ofstream f(dir + name, std::ios::binary);
    f << "ZRGBA " << w << " " << h << "\n";
    f.write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
}

const std::string kFrames = ZEL_FRAMES_PATH;

}  // namespace

TEST(ZelFrames, CompareHoldsWithinToleranceAndFailsBeyondOrOnMissingFrames) {
    Scratch s;
    const std::vector<unsigned char> base(4 * 3 * 4, 100);
    struct Case {
        const char* what;
        int delta;        // added to one channel of frame 1 in folder B
        bool dropFrame1;  // folder B lacks frame 1
        int tolerance;
        int exitCode;
    };
    const Case cases[] = {
        {"identical", 0, false, 1, 0},       {"one step apart", 1, false, 1, 0},
        {"two steps apart", 2, false, 1, 1}, {"two steps with tolerance 2", 2, false, 2, 0},
        {"a frame missing", 0, true, 1, 2},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string a = s.Dir("a" + std::to_string(k)), b = s.Dir("b" + std::to_string(k));
        ++k;
        for (int f = 0; f < 2; ++f) {
            WriteFrame(a, f, base, 4, 3);
            std::vector<unsigned char> other = base;
            if (f == 1) other[17] = static_cast<unsigned char>(other[17] + c.delta);
            if (!(f == 1 && c.dropFrame1)) WriteFrame(b, f, other, 4, 3);
        }
        const CommandRun r = RunCommand(kFrames + " --compare '" + a + "' '" + b + "' --tolerance " +
                                        std::to_string(c.tolerance));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        if (c.exitCode != 2) {
            EXPECT_NE(r.out.find("the largest difference is " + std::to_string(c.delta) + "/255"),
                      std::string::npos)
                << r.out;
        }
    }
}

TEST(ZelFrames, NativeRenderListsParametersWritesFramesAndLeavesNoGLObject) {
    Scratch s;
    const std::string one = s.Dir("one"), two = s.Dir("two");
    const std::string args =
        std::string(" '") + ZEL_PLUGIN_PATH + "' --size 64x36 --frames 3 --fps 30 --out '";
    const CommandRun first = RunCommand("FX_DEMO_CLOCK=1 " + kFrames + args + one + "'");
    ASSERT_EQ(first.exitCode, 0) << first.out;
    EXPECT_NE(first.out.find(", 24 parameters\n"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("no GL object alive after deinstantiation"), std::string::npos) << first.out;
    const CommandRun second = RunCommand("FX_DEMO_CLOCK=1 " + kFrames + args + two + "'");
    ASSERT_EQ(second.exitCode, 0) << second.out;
    // Host-time mode: a second process renders the same bytes.
    const CommandRun same = RunCommand(kFrames + " --compare '" + one + "' '" + two + "' --tolerance 0");
    EXPECT_EQ(same.exitCode, 0) << same.out;
    EXPECT_NE(same.out.find("compared 3 frames"), std::string::npos) << same.out;
}

// Video as a user has it, through both video paths: zel-render's (decoded ahead, OpenInputSource)
// and zel-preview's (played through a pipe, OpenVideoStream). A clip plays at its own timing
// against host time, so it lasts as long at any host frame rate; the alpha a codec carries (VP9 in
// WebM above all, whose alpha ffmpeg's own decoder drops) reaches the plug-in; the description
// gives the clip's real frame count. The clips are made here with ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/media/Image.h"
#include "host/media/InputSource.h"
#include "host/media/StreamSource.h"

using namespace zelhost;

namespace {

class TempDir {
public:
    TempDir() {
        char templ[] = "/tmp/zel-video-test-XXXXXX";
        path_ = ::mkdtemp(templ);
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Clip frame i is a flat grey of this level: far enough apart to tell after a lossless codec's
// colour conversion.
int Level(int i) { return 10 + 12 * i; }

// The clip frame an (opaque) picture shows, from its grey level; -1 when it is none of them.
int ClipFrameOf(const Image& image) {
    const int v = image.At(image.width / 2, image.height / 2)[1];
    const int i = static_cast<int>(std::lround((v - 10) / 12.0));
    return std::abs(Level(i) - v) <= 4 ? i : -1;
}

// A clip of `frames` numbered grey frames at `rate` fps, lossless and without alpha, in `container`.
std::string MakeNumberedClip(const TempDir& dir, const std::string& container, int frames, int rate) {
    for (int i = 0; i < frames; ++i) {
        Image image(32, 16);
        for (std::size_t p = 0; p < image.rgba.size(); p += 4) {
            image.rgba[p] = image.rgba[p + 1] = image.rgba[p + 2] = static_cast<std::uint8_t>(Level(i));
            image.rgba[p + 3] = 255;
        }
        char name[32];
        std::snprintf(name, sizeof name, "n%03d.png", i);
        std::string error;
        if (!WritePngAtomic(dir.File(name), image, error)) ADD_FAILURE() << error;
    }
    const std::string clip = dir.File("clip." + container);
    const std::vector<std::string> codec = container == "mp4"
                                               ? std::vector<std::string>{"-c:v", "libx264rgb", "-qp", "0"}
                                               : std::vector<std::string>{"-c:v", "ffv1", "-pix_fmt", "bgr0"};
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-framerate", std::to_string(rate),
                                     "-i", dir.File("n%03d.png")};
    argv.insert(argv.end(), codec.begin(), codec.end());
    argv.push_back(clip);
    EXPECT_TRUE(RunProgram(argv)) << "ffmpeg could not make " << clip;
    return clip;
}

using Opener = std::function<std::unique_ptr<InputSource>(const std::string& path, int frames, double fps,
                                                          std::string& error)>;
struct Path {
    const char* name;
    Opener open;
};
const std::vector<Path>& VideoPaths() {
    static const std::vector<Path> paths = {
        {"decoded ahead (zel-render)",
         [](const std::string& path, int frames, double fps, std::string& error) {
             return OpenInputSource(path, frames, fps, error);
         }},
        {"streamed (zel-preview)",
         [](const std::string& path, int, double fps, std::string& error) {
             return OpenVideoStream(path, fps, error);
         }},
    };
    return paths;
}

// A 12 fps clip of 18 frames lasts 1.5 s at any host rate: at host frame k (host time k / fps) it
// shows the clip's frame of that moment (within one clip frame: containers round times), in
// order, and starts again after exactly 1.5 s of host time.
TEST(VideoInput, AClipLastsItsOwnLengthAtAnyHostFrameRate) {
    const int clipFrames = 18, clipRate = 12;
    struct Case {
        const char* container;
        double hostFps;
    };
    for (const Case& c : std::vector<Case>{{"mkv", 30.0}, {"mp4", 30.0}, {"mkv", 60.0}, {"mp4", 8.0}}) {
        TempDir dir;
        const std::string clip = MakeNumberedClip(dir, c.container, clipFrames, clipRate);
        const int loop = static_cast<int>(std::lround(clipFrames * c.hostFps / clipRate));  // 1.5 s of host frames
        for (const Path& path : VideoPaths()) {
            SCOPED_TRACE(std::string(c.container) + " at " + std::to_string(c.hostFps) + " fps, " + path.name);
            std::string error;
            const int frames = 2 * loop + 3;
            auto source = path.open(clip, frames, c.hostFps, error);
            ASSERT_NE(source, nullptr) << error;
            EXPECT_NE(source->Describe().find("(18 frames at 12 fps, 1.5 s, no alpha)"), std::string::npos)
                << source->Describe();
            std::vector<int> shown;
            for (int k = 0; k < frames; ++k) {
                Image image;
                ASSERT_TRUE(source->Frame(k, k / c.hostFps, image, error)) << "host frame " << k << ": " << error;
                ASSERT_EQ(image.width, 32);
                shown.push_back(ClipFrameOf(image));
            }
            for (int k = 0; k < frames; ++k) {
                const double exact = std::fmod(k * clipRate / c.hostFps, clipFrames);
                EXPECT_LT(std::abs(shown[k] - exact), 1.0) << "host frame " << k << " shows clip frame " << shown[k];
                if (k >= loop) {
                    EXPECT_EQ(shown[k], shown[k - loop]) << "host frame " << k << ": the loop is not 1.5 s";
                }
            }
            EXPECT_EQ(shown[loop - 1], clipFrames - 1) << "the clip's last frame ends its loop";
            EXPECT_EQ(shown[loop], 0) << "the clip starts again after 1.5 s";
        }
    }
}

// The preview's stream follows host time also when frames are skipped (rendering slower than
// real time) and when host time goes back (a loop): each frame index shows what it shows in order.
TEST(VideoInput, TheStreamFollowsHostTimeThroughJumps) {
    TempDir dir;
    const std::string clip = MakeNumberedClip(dir, "mp4", 18, 12);
    std::string error;
    auto inOrder = OpenVideoStream(clip, 30.0, error);
    ASSERT_NE(inOrder, nullptr) << error;
    std::vector<int> want;
    Image image;
    for (int k = 0; k < 60; ++k) {
        ASSERT_TRUE(inOrder->Frame(k, k / 30.0, image, error)) << error;
        want.push_back(ClipFrameOf(image));
    }
    auto jumping = OpenVideoStream(clip, 30.0, error);
    ASSERT_NE(jumping, nullptr) << error;
    for (int k : {0, 1, 7, 8, 30, 59, 3, 4, 44, 45, 0}) {
        ASSERT_TRUE(jumping->Frame(k, k / 30.0, image, error)) << error;
        EXPECT_EQ(ClipFrameOf(image), want[k]) << "host frame " << k;
    }
}

// Alpha survives from every codec that carries it, through both paths.
TEST(VideoInput, AlphaIsKeptFromEveryCodecThatCarriesIt) {
    struct Case {
        const char* file;
        std::vector<std::string> codec;
    };
    const std::vector<Case> cases = {
        {"vp9.webm", {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p"}},
        {"vp8.webm", {"-c:v", "libvpx", "-pix_fmt", "yuva420p", "-auto-alt-ref", "0"}},
        {"prores4444.mov", {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"}},
        {"qtrle.mov", {"-c:v", "qtrle", "-pix_fmt", "argb"}},
        {"png.mov", {"-c:v", "png", "-pix_fmt", "rgba"}},
        {"ffv1.mkv", {"-c:v", "ffv1", "-pix_fmt", "yuva420p"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Six frames of red at half coverage on the left and opaque green on the right.
        Image frame(32, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) {
                std::uint8_t* p = frame.At(x, y);
                p[0] = x < 16 ? 255 : 0;
                p[1] = x < 16 ? 0 : 255;
                p[3] = x < 16 ? 128 : 255;
            }
        std::string error;
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(WritePngAtomic(dir.File("a" + std::to_string(i) + ".png"), frame, error)) << error;
        const std::string clip = dir.File(c.file);
        std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-framerate", "12", "-i",
                                         dir.File("a%d.png")};
        argv.insert(argv.end(), c.codec.begin(), c.codec.end());
        argv.push_back(clip);
        ASSERT_TRUE(RunProgram(argv)) << "ffmpeg could not make " << clip;
        for (const Path& path : VideoPaths()) {
            SCOPED_TRACE(std::string(c.file) + ", " + path.name);
            auto source = path.open(clip, 4, 30.0, error);
            ASSERT_NE(source, nullptr) << error;
            EXPECT_NE(source->Describe().find("with alpha"), std::string::npos) << source->Describe();
            Image image;
            ASSERT_TRUE(source->Frame(2, 2 / 30.0, image, error)) << error;
            const std::uint8_t* left = image.At(4, 8);   // premultiplied: red 0.5 at alpha 0.5
            const std::uint8_t* right = image.At(28, 8);
            EXPECT_NEAR(left[3], 128, 4);
            EXPECT_NEAR(left[0], 128, 6);
            EXPECT_EQ(right[3], 255);
            EXPECT_GT(right[1], 240);
        }
    }
}

// What is no video is refused when it is opened, naming the file, on both paths.
TEST(VideoInput, AFileThatIsNoVideoIsRefusedByName) {
    TempDir dir;
    const std::string text = dir.File("notes.txt");
    ASSERT_EQ(std::system(("echo 'not a clip' > '" + text + "'").c_str()), 0);
    for (const Path& path : VideoPaths()) {
        SCOPED_TRACE(path.name);
        std::string error;
        EXPECT_EQ(path.open(text, 4, 30.0, error), nullptr);
        EXPECT_NE(error.find("'" + text + "' is neither a readable image nor a video"), std::string::npos) << error;
    }
}

}  // namespace

// Soak: thousands of frames of the built plug-in through plugMain, over every parameter swept to its
// ends and beyond, every option label, host time that stands still, jumps and runs backwards,
// output sizes from 1x1 to 8K, and input pictures whose size and hardware size change. Every frame
// is drawn into a float host target and checked: no NaN or infinity, alpha within 0..1, colour never
// above alpha, the host's GL state handed back unchanged. Live GL objects are counted from outside
// (by asking the context which names are live): a second sweep of everything must not leave more
// of any kind than the first did, at the warm-up's settings and size; steady frames after it must
// neither change the count nor grow resident memory by more than 4 MiB.
//
//   zel_soak [--short] [--plugin PATH]
//
// --short is the CI form: one frame per step, no 8K frame. Exit status 1 when anything was found.
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/gl/EglContext.h"
#include "host/driver/FFGLHost.h"
#include "host/media/Image.h"
#include "host/media/SyntheticPerformer.h"
#include "tests/support/GLStateSnapshot.h"

namespace {

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// A host framebuffer with a float colour texture (RGBA16F for the biggest sizes, which would
// otherwise take gigabytes to hold and read back).
struct FloatTarget {
    GLuint fbo = 0, tex = 0;
    int width = 0, height = 0;
    bool Create(int w, int h) {
        Release();
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, w * h > 4096 * 2160 ? GL_RGBA16F : GL_RGBA32F, w, h, 0, GL_RGBA,
                     GL_FLOAT, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        width = w, height = h;
        return ok && glGetError() == GL_NO_ERROR;
    }
    void Release() {
        if (fbo) glDeleteFramebuffers(1, &fbo);
        if (tex) glDeleteTextures(1, &tex);
        fbo = tex = 0;
    }
};

// An input frame as a host hands it over: premultiplied RGBA8, the picture in the lower left of a
// texture that may be larger (hardware padding) or, from a careless host, smaller than the record
// says.
struct InputPicture {
    GLuint tex = 0;
    FFGLTexture record{};
    void Make(int w, int h, int hwW, int hwH, double t) {
        Release();
        zelhost::Image img(std::max(w, 1), std::max(h, 1));
        zelhost::RenderSyntheticPerformer(t, img);
        // A saturated band across the top, where the relief and rim see hard, bright edges.
        for (int y = 0; y < img.height / 6; ++y)
            for (int x = 0; x < img.width; ++x) {
                std::uint8_t* p = img.At(x, y);
                const bool on = (x / 3) % 2 == 0;
                p[0] = 0, p[1] = on ? 255 : 0, p[2] = on ? 255 : 40, p[3] = on ? 255 : 40;
            }
        const int tw = std::max(hwW, 1), th = std::max(hwH, 1);
        std::vector<std::uint8_t> texels(static_cast<std::size_t>(tw) * th * 4, 0);
        for (int y = 0; y < std::min(img.height, th); ++y)
            for (int x = 0; x < std::min(img.width, tw); ++x)
                std::memcpy(&texels[(static_cast<std::size_t>(y) * tw + x) * 4],
                            img.At(x, img.height - 1 - y), 4);
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, 0);
        record = FFGLTexture{static_cast<FFUInt32>(w), static_cast<FFUInt32>(h), static_cast<FFUInt32>(hwW),
                             static_cast<FFUInt32>(hwH), tex};
    }
    void Release() {
        if (tex) glDeleteTextures(1, &tex);
        tex = 0;
    }
};

struct Totals {
    long frames = 0, refused = 0, checks = 0, findings = 0;
    int peakObjects = 0;
};

class Soak {
public:
    Soak(bool shortForm) : short_(shortForm) {}

    bool Run(const std::string& pluginPath);

private:
    void Finding(const std::string& what) {
        ++totals_.findings;
        if (totals_.findings <= 20) std::printf("FINDING [%s] %s\n", phase_.c_str(), what.c_str());
    }
    // Sets the output size: host target and viewport, and tells the instance.
    void SetOutput(int w, int h) {
        if (w != out_.width || h != out_.height) {
            if (!out_.Create(w, h))
                Finding("host cannot make a " + std::to_string(w) + "x" + std::to_string(h) + " target");
            FFGLViewport vp{0, 0, static_cast<FFUInt32>(w), static_cast<FFUInt32>(h)};
            if (!fx_->Resize(vp))
                Finding("resize to " + std::to_string(w) + "x" + std::to_string(h) + " refused");
        }
    }
    void SetInput(int w, int h, int hwW, int hwH) {
        inW_ = w, inH_ = h, hwW_ = hwW, hwH_ = hwH;
        input_.Make(w, h, hwW, hwH, clock_);
    }
    // One frame at host time t; every check on its output.
    void Frame(double t, bool mayRefuse = false);
    void Frames(int n, double dt = 1.0 / 30.0, bool mayRefuse = false) {
        for (int i = 0; i < n; ++i) Frame(clock_ += dt, mayRefuse);
    }
    // Live GL objects, asked of the context (the host's own target and input included).
    zeltest::GLNameCounts Objects() {
        const zeltest::GLNameCounts c = zeltest::CountLiveGLNames(8192);
        totals_.peakObjects = std::max(totals_.peakObjects, c.Total());
        return c;
    }
    // Every label of every option parameter, with every slider at its top (or bottom).
    void TouchEverything(bool top, int framesEach) {
        for (const zelhost::ParamInfo& p : params_)
            if (!p.IsOption() && !p.IsText()) fx_->SetParameter(p.index, top ? p.max : p.min);
        for (const zelhost::ParamInfo& p : params_) {
            if (!p.IsOption()) continue;
            for (const zelhost::ParamElement& e : p.elements) {
                fx_->SetParameter(p.index, e.value);
                Frames(framesEach);
            }
            fx_->SetParameter(p.index, p.defaultValue);
        }
    }
    void Defaults() {
        for (const zelhost::ParamInfo& p : params_)
            if (!p.IsText()) fx_->SetParameter(p.index, p.defaultValue);
    }
    // Every parameter to its ends and beyond, then every label with every slider at an extreme.
    void Sweeps(int framesEach, const char* phase = "parameter sweeps") {
        // Every parameter to its ends and beyond, one at a time, the others at their defaults.
        phase_ = phase;
        const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");

        for (const zelhost::ParamInfo& p : params_) {
            if (p.IsText()) continue;
            std::vector<float> values;
            if (p.IsOption()) {
                for (const zelhost::ParamElement& e : p.elements) values.push_back(e.value);
                const float n = static_cast<float>(p.elements.size());
                values.insert(values.end(), {-1.0f, n});
                if (!short_) values.insert(values.end(), {n + 5.0f, 0.5f});
            } else {
                const float span = std::max(p.max - p.min, 1e-3f);
                values = {p.min - span, p.max + span};
                if (!short_)
                    values.insert(values.end(), {p.min, p.max, 0.5f * (p.min + p.max), p.min - 100 * span,
                                                 p.max + 100 * span});
            }
            values.insert(values.end(), {nan, inf});
            if (!short_) values.insert(values.end(), {-inf, 1e30f, -1e30f});
            for (float v : values) {
                fx_->SetParameter(p.index, v);
                Frames(framesEach);
            }
            fx_->SetParameter(p.index, p.defaultValue);
        }

        // Every label of every option parameter with every slider at its top, then at its bottom:
        // materials, render scales, mask sources, with debris, relief and motion all on or all off.

        TouchEverything(true, std::max(1, framesEach - 1));
        if (!short_) TouchEverything(false, framesEach - 1);
        Defaults();
    }
    int Steps(int full) const { return short_ ? 1 : full; }

    bool short_;
    std::string phase_ = "setup";
    zelhost::EglContext context_;
    zelhost::FFGLPlugin lib_;
    std::unique_ptr<zelhost::FFGLInstance> fx_;
    std::vector<zelhost::ParamInfo> params_;
    FloatTarget out_;
    InputPicture input_;
    int inW_ = 0, inH_ = 0, hwW_ = 0, hwH_ = 0;
    double clock_ = 1.0;
    Totals totals_;
    std::map<std::string, long> phaseFrames_;
};

void Soak::Frame(double t, bool mayRefuse) {
    fx_->SetTime(t);
    glBindFramebuffer(GL_FRAMEBUFFER, out_.fbo);
    glViewport(0, 0, out_.width, out_.height);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    const zeltest::GLStateSnapshot before = zeltest::GLStateSnapshot::Capture();
    const bool ok = fx_->ProcessOpenGL({&input_.record}, out_.fbo);
    ++totals_.frames;
    ++phaseFrames_[phase_];
    if (totals_.frames % 50 == 0) Objects();
    const std::string diff = zeltest::GLStateSnapshot::Capture().DiffFrom(before);
    ++totals_.checks;
    if (!diff.empty()) Finding("GL state changed:\n" + diff);
    while (glGetError() != GL_NO_ERROR) {
    }
    if (!ok) {
        ++totals_.refused;
        if (!mayRefuse)
            Finding("frame refused at " + std::to_string(out_.width) + "x" + std::to_string(out_.height) +
                    ", input " + std::to_string(inW_) + "x" + std::to_string(inH_));
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return;
    }
    // Read back in bands of rows so an 8K frame needs no gigabyte buffer.
    const int band = std::max(1, (1 << 20) / std::max(out_.width, 1));
    std::vector<float> px;
    int bad = 0;
    std::string first;
    for (int y0 = 0; y0 < out_.height; y0 += band) {
        const int rows = std::min(band, out_.height - y0);
        px.assign(static_cast<std::size_t>(out_.width) * rows * 4, 0.0f);
        glReadPixels(0, y0, out_.width, rows, GL_RGBA, GL_FLOAT, px.data());
        for (std::size_t i = 0; i < px.size(); i += 4) {
            const float a = px[i + 3];
            bool b = !std::isfinite(a) || a < 0.0f || a > 1.0f;
            for (int c = 0; c < 3; ++c)
                b = b || !std::isfinite(px[i + c]) || px[i + c] < 0.0f || px[i + c] > a + 1e-3f;
            if (b && bad++ == 0) {
                char text[200];
                std::snprintf(text, sizeof text, "(%d,%d) = %g %g %g %g",
                              static_cast<int>(i / 4 % out_.width), y0 + static_cast<int>(i / 4 / out_.width),
                              px[i], px[i + 1], px[i + 2], px[i + 3]);
                first = text;
            }
        }
    }
    totals_.checks += 3;  // finiteness, alpha range, colour within alpha
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (bad) Finding(std::to_string(bad) + " invalid pixels, first " + first);
}

bool Soak::Run(const std::string& pluginPath) {
    const auto start = std::chrono::steady_clock::now();
    if (!context_.Create()) {
        std::printf("soak: no GL context: %s\n", context_.Error().c_str());
        return false;
    }
    if (!lib_.Load(pluginPath) || !lib_.DescribeParameters(params_)) {
        std::printf("soak: %s\n", lib_.Error().c_str());
        return false;
    }
    const int objectsAtStart = Objects().Total();
    SetInput(40, 20, 64, 64);
    out_.Create(64, 36);
    fx_ = lib_.Instantiate({0, 0, 64, 36});
    if (!fx_) {
        std::printf("soak: %s\n", lib_.Error().c_str());
        return false;
    }

    // Warm-up: the defaults, then once every option label with every slider at its top, so that
    // what the plug-in makes on first use (programs compiled on demand, the targets of the motion
    // and reveal passes) exists before the count; then the defaults again.
    phase_ = "warm-up";
    Frames(short_ ? 6 : 40);
    TouchEverything(true, 1);
    Defaults();
    Frames(short_ ? 6 : 20);
    const zeltest::GLNameCounts objectsBefore = Objects();
    const long memBefore = ResidentKiB();

    Sweeps(short_ ? 1 : 3);

    // Host time: standing still, jumping far ahead, running backwards, not a number.
    phase_ = "host time";
    for (const zelhost::ParamInfo& p : params_)
        if (p.name == "Studio_3D" || p.name == "Debris" || p.name == "Motion" || p.name == "Inertia")
            fx_->SetParameter(p.index, p.max);
    Frames(Steps(10), 0.0);
    Frames(Steps(3), 1e6);
    Frames(Steps(10), -1.0 / 30.0);
    Frames(Steps(3), -1e6);
    for (double t : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity(), 0.0, -0.0, 1e300, 1.0}) {
        clock_ = t;
        Frames(Steps(2), 0.0);
    }
    clock_ = 10.0;
    Frames(Steps(4));
    Defaults();

    // Output sizes down to 1x1 and up to 8K, with the relief on (it samples the field around
    // every pixel).
    phase_ = "resizes";
    struct Sz {
        int w, h;
    };
    std::vector<Sz> sizes = {{1, 1}, {2, 1}, {1, 3}, {333, 77}, {1920, 1080}};
    if (!short_) sizes.insert(sizes.end(), {{7, 5}, {64, 36}, {3, 400}, {7680, 4320}});
    for (const zelhost::ParamInfo& p : params_)
        if (p.name == "Studio_3D") fx_->SetParameter(p.index, p.max);
    for (const Sz& s : sizes) {
        SetOutput(s.w, s.h);
        // Every size renders, the 3x400 strip too (its mask field is bounded to 16x2048).
        Frames(s.w * s.h > 4000000 ? 1 : Steps(3), 1.0 / 30.0, false);
    }
    SetOutput(64, 36);
    Defaults();

    // Input pictures that change size and hardware size, including a record whose hardware size is
    // below its size (a careless host) and a 1x1 input.
    phase_ = "input sizes";
    struct In {
        int w, h, hw, hh;
    };
    const In inputs[] = {{16, 16, 16, 16},      {40, 20, 64, 64}, {1, 1, 1, 1},
                         {640, 360, 1024, 512}, {64, 36, 64, 36}, {100, 50, 64, 32},
                         {40, 20, 40, 20},      {3, 200, 4, 256}, {40, 20, 64, 64}};
    for (const In& i : inputs) {
        SetInput(i.w, i.h, i.hw, i.hh);
        // A record that claims more than its texture holds may be refused; never drawn wrongly.
        Frames(Steps(4), 1.0 / 30.0, i.hw < i.w || i.hh < i.h);
    }
    SetInput(40, 20, 64, 64);

    const float nan = std::nanf("");
    // A random walk: any parameter to any value, in range or not, every few frames.
    phase_ = "random walk";
    std::mt19937 rng(1234);
    const int walk = short_ ? 40 : 1500;
    for (int f = 0; f < walk; ++f) {
        if (f % 3 == 0) {
            const zelhost::ParamInfo& p = params_[rng() % params_.size()];
            if (!p.IsText()) {
                std::uniform_real_distribution<float> d(p.min - 0.5f * (p.max - p.min),
                                                        p.max + 0.5f * (p.max - p.min));
                float v = d(rng);
                if (p.IsOption() && rng() % 2) v = std::round(v);
                if (rng() % 50 == 0) v = nan;
                fx_->SetParameter(p.index, v);
            }
        }
        if (f % 97 == 0) SetOutput(16 + static_cast<int>(rng() % 100), 9 + static_cast<int>(rng() % 60));
        Frame(clock_ += (rng() % 20 == 0) ? -0.5 : 1.0 / 30.0);
    }

    // Back to the warm-up settings and size. What the plug-in makes on first need (programs for a
    // combination of features, targets of a pass) now exists; sweeping everything once more must
    // not add a single object of any kind.
    phase_ = "steady";
    Defaults();
    SetOutput(64, 36);
    SetInput(40, 20, 64, 64);
    Frames(short_ ? 6 : 20);
    const zeltest::GLNameCounts objectsAfter = Objects();
    const long memAfter = ResidentKiB();
    Sweeps(1, "repeated sweeps");
    phase_ = "steady";
    Defaults();
    Frames(short_ ? 6 : 20);
    const zeltest::GLNameCounts objectsRepeat = Objects();
    {
        const zeltest::GLNameCounts& b = objectsAfter;
        const zeltest::GLNameCounts& a = objectsRepeat;
        ++totals_.checks;
        if (a.textures > b.textures || a.framebuffers > b.framebuffers || a.renderbuffers > b.renderbuffers ||
            a.buffers > b.buffers || a.vertexArrays > b.vertexArrays || a.programs > b.programs ||
            a.shaders > b.shaders || a.queries > b.queries || a.samplers > b.samplers)
            Finding("live GL objects after the first sweeps " + b.ToString() + "; after sweeping again " +
                    a.ToString());
    }
    // Then the same frame over and over: nothing may grow. Resident memory may move by a page or
    // two of allocator slack; 4 MiB over these frames is growth. The objects are counted from the
    // start of these frames: the sweep just before may leave fewer than the first count, which is
    // not a change of steady frames (a sweep adding objects is the check above).
    const zeltest::GLNameCounts objectsSteady = Objects();
    const long steadyStart = ResidentKiB();
    Frames(short_ ? 20 : 600);
    const long steadyEnd = ResidentKiB();
    const zeltest::GLNameCounts objectsSteadyEnd = Objects();
    ++totals_.checks;
    if (objectsSteadyEnd != objectsSteady)
        Finding("live GL objects change in steady frames: " + objectsSteady.ToString() + " -> " +
                objectsSteadyEnd.ToString());
    if (steadyEnd - steadyStart > 4096)
        Finding("resident memory grows by " + std::to_string(steadyEnd - steadyStart) +
                " KiB over steady frames");

    fx_->Deinstantiate();
    input_.Release();
    out_.Release();
    const int objectsGone = Objects().Total();
    ++totals_.checks;
    if (objectsGone != objectsAtStart) {
        Finding("after deinstantiation " + std::to_string(objectsGone - objectsAtStart) +
                " GL objects remain");
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("\nsoak (%s form), %.0f s\n", short_ ? "short" : "full", seconds);
    std::printf("%-22s %8s\n", "phase", "frames");
    for (const char* ph : {"warm-up", "parameter sweeps", "host time", "resizes", "input sizes",
                           "random walk", "repeated sweeps", "steady"})
        std::printf("%-22s %8ld\n", ph, phaseFrames_[ph]);
    std::printf("\n%-44s %s\n", "measure", "value");
    std::printf("%-44s %ld\n", "frames", totals_.frames);
    std::printf("%-44s %ld\n", "frames refused (lying records)", totals_.refused);
    std::printf("%-44s %ld\n", "checks", totals_.checks);
    std::printf("%-44s %ld\n", "findings", totals_.findings);
    std::printf("%-44s %d\n", "peak live GL objects", totals_.peakObjects);
    std::printf("%-44s %d -> %d -> %d\n", "live GL objects, warm-up -> sweeps -> again",
                objectsBefore.Total(), objectsAfter.Total(), objectsRepeat.Total());
    std::printf("%-44s %s\n", "  by kind after the sweeps", objectsAfter.ToString().c_str());
    std::printf("%-44s %s\n", "  by kind after sweeping again", objectsRepeat.ToString().c_str());
    std::printf("%-44s %d\n", "live GL objects after deinstantiation", objectsGone - objectsAtStart);
    std::printf("%-44s %.1f -> %.1f\n", "resident MiB, warm-up -> after sweeps", memBefore / 1024.0,
                memAfter / 1024.0);
    std::printf("%-44s %.1f -> %.1f\n", "resident MiB, steady frames start -> end", steadyStart / 1024.0,
                steadyEnd / 1024.0);
    return totals_.findings == 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool shortForm = false;
    std::string plugin = ZEL_PLUGIN_PATH;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--short") {
            shortForm = true;
        } else if (a == "--plugin" && i + 1 < argc) {
            plugin = argv[++i];
        } else {
            std::printf("usage: zel_soak [--short] [--plugin PATH]\n");
            return 2;
        }
    }
    Soak soak(shortForm);
    return soak.Run(plugin) ? 0 : 1;
}

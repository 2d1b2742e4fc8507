// zel-frames: the small host that verifies a build of a plug-in on another system against the
// Linux build, and is itself built for both (Linux with EGL, Windows with WGL, run under wine).
//
//   zel-frames PLUGIN --out DIR [--size WxH] [--frames N] [--fps F]
//       lists the parameters, renders frames 0..N-1 over the synthetic performer at host times
//       frame / fps through plugMain, writes each as DIR/frame_NNNN.zrgba (premultiplied RGBA,
//       bottom row last, exact bytes), then checks that no GL object outlives the instance
//   zel-frames PLUGIN --check [--json]
//       the conformance report of zel-render --check, from this system's build
//   zel-frames --compare DIR_A DIR_B [--tolerance T]
//       compares two such folders frame by frame; fails when a channel differs by more than T/255
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/check/ChildJournal.h"
#include "host/check/ChildProcess.h"
#include "host/check/Conformance.h"
#include "host/driver/ParamValues.h"
#include "host/driver/RenderSession.h"
#include "host/gl/GLContext.h"
#include "host/gl/GLState.h"
#include "host/media/SyntheticPerformer.h"

namespace {

using namespace zelhost;

int Fail(const std::string& message) {
    std::fprintf(stderr, "zel-frames: error: %s\n", message.c_str());
    return 2;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
#ifdef _WIN32
    auto widen = [](const std::string& s) {
        std::wstring w(s.size() + 1, L'\0');
        const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], static_cast<int>(w.size()));
        w.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
        return w;
    };
    return _wfopen(widen(path).c_str(), widen(mode).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::string FramePath(const std::string& dir, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04d.zrgba", frame);
    return dir + "/" + name;
}

bool WriteFrame(const std::string& path, const Image& image) {
    std::FILE* f = OpenFile(path, "wb");
    if (!f) return false;
    std::fprintf(f, "ZRGBA %d %d\n", image.width, image.height);
    const bool ok = std::fwrite(image.rgba.data(), 1, image.rgba.size(), f) == image.rgba.size();
    return std::fclose(f) == 0 && ok;
}

bool ReadFrame(const std::string& path, Image& image) {
    std::FILE* f = OpenFile(path, "rb");
    if (!f) return false;
    int w = 0, h = 0;
    bool ok = std::fscanf(f, "ZRGBA %d %d", &w, &h) == 2 && std::fgetc(f) == '\n' && w > 0 && h > 0 &&
              w <= 16384 && h <= 16384;
    if (ok) {
        image = Image(w, h);
        ok = std::fread(image.rgba.data(), 1, image.rgba.size(), f) == image.rgba.size();
    }
    std::fclose(f);
    return ok;
}

int Compare(const std::string& a, const std::string& b, int tolerance) {
    int frames = 0, largest = 0, worstFrame = -1;
    std::size_t differing = 0;
    for (;; ++frames) {
        Image ia, ib;
        if (!ReadFrame(FramePath(a, frames), ia)) break;
        if (!ReadFrame(FramePath(b, frames), ib))
            return Fail("'" + FramePath(b, frames) + "' is missing or unreadable (it is in " + a + ")");
        if (ia.width != ib.width || ia.height != ib.height)
            return Fail("frame " + std::to_string(frames) + " has different sizes in the two folders");
        for (std::size_t i = 0; i < ia.rgba.size(); ++i) {
            const int d = std::abs(int(ia.rgba[i]) - int(ib.rgba[i]));
            if (d) ++differing;
            if (d > largest) {
                largest = d;
                worstFrame = frames;
            }
        }
    }
    if (frames == 0) return Fail("no frames in '" + a + "'");
    Image extra;
    if (ReadFrame(FramePath(b, frames), extra)) return Fail("'" + b + "' has more frames than '" + a + "'");
    std::printf(
        "zel-frames: compared %d frames: %zu channel values differ, the largest difference is %d/255%s "
        "(tolerance %d/255)\n",
        frames, differing, largest,
        worstFrame >= 0 ? (" in frame " + std::to_string(worstFrame)).c_str() : "", tolerance);
    return largest <= tolerance ? 0 : 1;
}

int Render(const std::string& plugin, const std::string& out, int width, int height, int frames, double fps) {
    HostGLContext context;
    if (!context.Create(4, 1)) return Fail("cannot create an OpenGL 4.1 core context: " + context.Error());
    std::printf("zel-frames: GL %s\n", context.Renderer().c_str());
    const GLNameCounts before = CountLiveGLNames();
    {
        RenderSession session;
        if (!session.Open(plugin)) return Fail(session.Error());
        SessionOptions options;
        options.width = width;
        options.height = height;
        options.fps = fps;
        options.useCurrentContext = true;
        if (!session.Start(options)) return Fail(session.Error());
        const auto& info = session.Info();
        std::printf("%s (%s), FFGL %u.%u, %zu parameters\n", info.name.c_str(), info.id.c_str(),
                    info.apiMajor, info.apiMinor, session.Parameters().size());
        std::fputs(FormatParameterTable(session.Parameters()).c_str(), stdout);
        Image input(width, height), output;
        for (int f = 0; f < frames; ++f) {
            input = Image(width, height);
            RenderSyntheticPerformer(RenderSession::HostTime(f, fps), input);
            if (!session.RenderFrame(f, &input, output)) return Fail(session.Error());
            if (!out.empty() && !WriteFrame(FramePath(out, f), output))
                return Fail("cannot write '" + FramePath(out, f) + "'");
        }
        std::printf("zel-frames: rendered %d frames at %dx%d, host times 0 .. %g s\n", frames, width, height,
                    RenderSession::HostTime(frames - 1, fps));
        session.Close();
    }
    const GLNameCounts after = CountLiveGLNames();
    if (after != before) {
        std::printf("zel-frames: GL objects alive after deinstantiation: %s (before: %s)\n",
                    after.ToString().c_str(), before.ToString().c_str());
        return 1;
    }
    std::printf("zel-frames: no GL object alive after deinstantiation\n");
    return 0;
}

// Each check runs in a child: this program again with the hidden --check-child option.
int Check(const std::string& plugin, bool json) {
    ConformanceOptions options;
    options.childExecutable = SelfExecutablePath();
    if (options.childExecutable.empty())
        return Fail("cannot find this program's own file to run the checks in");
    options.progressName = "zel-frames";
    const ConformanceReport report = RunConformance(plugin, options);
    std::fputs(json ? report.Json().c_str() : report.Table().c_str(), stdout);
    return report.ExitCode();
}

int Usage() {
    std::fprintf(stderr,
                 "usage: zel-frames PLUGIN --out DIR [--size WxH] [--frames N] [--fps F]\n"
                 "       zel-frames PLUGIN --check [--json]\n"
                 "       zel-frames --compare DIR_A DIR_B [--tolerance T]\n");
    return 2;
}

int Main(const std::vector<std::string>& args) {
    if (IsChildCommandLine(args)) return RunConformanceChild(args);
    std::string plugin, out, sizeText = "320x180";
    std::vector<std::string> compare;
    int frames = 8, tolerance = 1;
    double fps = 30.0;
    bool check = false, json = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--out" && hasValue) {
            out = args[++i];
        } else if (a == "--size" && hasValue) {
            sizeText = args[++i];
        } else if (a == "--frames" && hasValue) {
            frames = std::atoi(args[++i].c_str());
        } else if (a == "--fps" && hasValue) {
            fps = std::atof(args[++i].c_str());
        } else if (a == "--tolerance" && hasValue) {
            tolerance = std::atoi(args[++i].c_str());
        } else if (a == "--compare" && i + 2 < args.size()) {
            compare = {args[i + 1], args[i + 2]};
            i += 2;
        } else if (a == "--check") {
            check = true;
        } else if (a == "--json") {
            json = true;
        } else if (!a.empty() && a[0] != '-' && plugin.empty()) {
            plugin = a;
        } else {
            return Usage();
        }
    }
    if (!compare.empty()) return Compare(compare[0], compare[1], tolerance);
    if (plugin.empty()) return Usage();
    int width = 0, height = 0;
    std::string error;
    if (check) return Check(plugin, json);
    if (!ParseSize(sizeText, width, height, error)) return Fail(error);
    if (frames < 1 || fps <= 0.0) return Fail("--frames and --fps must be positive");
    return Render(plugin, out, width, height, frames, fps);
}

}  // namespace

#ifdef _WIN32
// wmain: arguments arrive as UTF-16 and go on as UTF-8, so paths outside the code page survive.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string s(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
        if (n > 0) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, &s[0], n, nullptr, nullptr);
        s.resize(std::strlen(s.c_str()));
        args.push_back(s);
    }
    return Main(args);
}
#else
int main(int argc, char** argv) { return Main(std::vector<std::string>(argv + 1, argv + argc)); }
#endif

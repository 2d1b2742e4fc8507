// zel-render: renders an FFGL effect plug-in headless, frame by frame, to PNG files, a contact
// sheet and (with ffmpeg) an MP4.
//
// Output folder contract: while a render runs, and after one fails, the folder holds a file
// INCOMPLETE (with the reason when there is one); frames are written under a temporary name and
// renamed, the contact sheet and the video are only written after the last frame. A folder
// without INCOMPLETE is a finished render.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/cli/CliSupport.h"
#include "host/check/Conformance.h"
#include "host/driver/Gallery.h"
#include "host/gl/GLContext.h"
#include "host/media/InputSource.h"
#include "host/driver/Preset.h"
#include "host/driver/RenderSession.h"

namespace {

using namespace zelhost;

int Fail(const std::string& message) {
    std::fprintf(stderr, "zel-render: error: %s\n", message.c_str());
    return 1;
}

void PrintPluginLog() {
    for (const auto& m : FFGLPlugin::LogMessages())
        std::fprintf(stderr, "zel-render: plug-in says: %s\n", m.c_str());
}

bool MakeDirs(const std::string& path, std::string& error) {
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
            error = "cannot create output folder '" + partial + "': " + std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "output path '" + path + "' is not a folder";
        return false;
    }
    return true;
}

bool IsFrameFileName(const std::string& n) {
    // frame_<digits>.png, and the .part leftovers of an interrupted write
    if (n.rfind("frame_", 0) != 0) return false;
    std::size_t i = 6;
    while (i < n.size() && std::isdigit(static_cast<unsigned char>(n[i]))) ++i;
    return i > 6 && (n.substr(i) == ".png" || n.substr(i) == ".png.part");
}

// Clears what an earlier render left (its frames would otherwise mix into the video) and marks
// the folder incomplete until this one finishes.
bool PrepareOutput(const std::string& dir, std::string& error) {
    if (!MakeDirs(dir, error)) return false;
    {
        std::ofstream marker(dir + "/INCOMPLETE");
        marker << "zel-render is writing this folder\n";
        if (!marker) {
            error = "cannot write into output folder '" + dir + "'";
            return false;
        }
    }
    for (const char* name : {"contact.png", "contact.png.part", "demo.mp4", "demo.mp4.part"})
        ::unlink((dir + "/" + name).c_str());
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (IsFrameFileName(e->d_name)) ::unlink((dir + "/" + e->d_name).c_str());
        ::closedir(d);
    }
    return true;
}

void MarkIncomplete(const std::string& dir, const std::string& reason) {
    ::unlink((dir + "/contact.png").c_str());
    ::unlink((dir + "/demo.mp4").c_str());
    ::unlink((dir + "/demo.mp4.part").c_str());
    std::ofstream marker(dir + "/INCOMPLETE");
    marker << "this render did not finish: " << reason << "\n";
}

std::string FrameName(int frame) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "frame_%04d.png", frame);
    return buf;
}

// "scale 75%": the scale the plug-in renders its main pass at, when it has a "Render_Scale".
std::string ScaleText(const RenderSession& session) {
    const auto scale = session.RenderScale();
    if (!scale) return std::string();
    char buf[32];
    std::snprintf(buf, sizeof buf, "  scale %.0f%%", static_cast<double>(*scale) * 100.0);
    return buf;
}

class Progress {
public:
    // `inPlace`: a terminal that nothing else writes to gets one line updated in place.
    Progress(int total, bool quiet, bool inPlace, std::string scale)
        : total_(total),
          quiet_(quiet),
          tty_(inPlace && ::isatty(STDERR_FILENO) != 0),
          scale_(std::move(scale)) {
        start_ = std::chrono::steady_clock::now();
    }
    void Frame(int done) {
        if (quiet_) return;
        const double fps = Rate(done);
        // A terminal gets one line updated in place; a log gets about ten plain lines.
        if (tty_) {
            std::fprintf(stderr, "\rframe %d/%d  %.1f frames/s%s ", done, total_, fps, scale_.c_str());
            if (done == total_) std::fputc('\n', stderr);
        } else if (done == total_ || done % std::max(1, total_ / 10) == 0) {
            std::fprintf(stderr, "frame %d/%d  %.1f frames/s%s\n", done, total_, fps, scale_.c_str());
        }
        std::fflush(stderr);
    }
    void Abort() {
        if (tty_ && !quiet_) std::fputc('\n', stderr);
    }
    double Rate(int done) const {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        return s > 0.0 ? done / s : 0.0;
    }

private:
    int total_;
    bool quiet_, tty_;
    std::string scale_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "zel-render: render an FFGL effect plug-in headless to PNG frames, a contact sheet and an MP4"};
    std::string pluginPath, sizeText = "1280x720", inputPath, outDir, backgroundText = "black", presetPath;
    std::vector<std::string> sets;
    int frames = 120;
    double fps = 30.0;
    float bpm = 120.0f;
    bool listParams = false, synthetic = false, hwPad = false, noVideo = false, quiet = false;
    bool passTimes = false;
    bool check = false, json = false;
    bool gallery = false;
    int jpegQuality = 0;

    app.add_option("plugin", pluginPath, "the plug-in file (.so)")->required();
    app.add_flag("--list-params", listParams,
                 "print the plug-in's parameters as a host panel shows them, then exit");
    app.add_option("--set", sets,
                   "set a parameter: NAME=VALUE (options take a label or an index); repeatable");
    app.add_option("--preset", presetPath,
                   "parameter values from a preset file (JSON, as zel-preview saves it); --set wins over it");
    app.add_option("--size", sizeText, "output size WIDTHxHEIGHT")->capture_default_str();
    app.add_option("--frames", frames, "number of frames")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000000));
    app.add_option("--fps", fps, "frames per second of host time")
        ->capture_default_str()
        ->check(CLI::Range(0.001, 10000.0));
    app.add_option("--bpm", bpm, "tempo sent with the beat information")
        ->capture_default_str()
        ->check(CLI::Range(1.0, 1000.0));
    auto* inputOpt = app.add_option("--input", inputPath,
                                    "input: an image, a folder of images (a sequence) or a video (ffmpeg)");
    app.add_flag("--synthetic", synthetic,
                 "use the synthetic performer as input (the default without --input)")
        ->excludes(inputOpt);
    app.add_option("--out", outDir, "output folder for frame_NNNN.png, contact.png and demo.mp4");
    app.add_option("--background", backgroundText,
                   "backdrop of the written frames: black, checker or none (straight alpha)")
        ->capture_default_str();
    app.add_flag("--hw-pad", hwPad,
                 "upload the input into a larger power-of-two texture (exercises the used-part record)");
    app.add_flag("--no-video", noVideo, "do not encode demo.mp4 even when ffmpeg is installed");
    app.add_flag("--quiet", quiet, "no progress line");
    app.add_flag(
        "--pass-times", passTimes,
        "let the plug-in print its pass timings (FX_PASS_TIMES): a \"passes ms:\" line every 30 frames");
    app.add_flag("--check", check,
                 "check the plug-in's conformance (parameter answers, GL state, leaks, no-input frames, "
                 "determinism, out-of-range values); exit 1 when a check fails");
    app.add_flag("--json", json, "with --check: print the report as JSON");
    app.add_flag("--gallery", gallery,
                 "with --out: one labelled sheet per parameter (the same moment at its minimum, default "
                 "and maximum, or at each label) and index.html; 320x180, 11 frames at 15 fps unless given");
    app.add_option("--jpeg", jpegQuality, "with --gallery: write the sheets as JPEG at this quality")
        ->check(CLI::Range(1, 100));
    CLI11_PARSE(app, argc, argv);

    if (jpegQuality > 0 && !gallery) return Fail("--jpeg goes with --gallery");
    if (gallery) {
        if (check) return Fail("--gallery and --check are separate modes");
        if (outDir.empty()) return Fail("--gallery needs --out DIR");
        if (!sets.empty())
            return Fail("--gallery shows every other parameter at its default; --set does not apply");
        GalleryOptions options;
        std::string error;
        if (app.count("--size") > 0 && !ParseSize(sizeText, options.width, options.height, error))
            return Fail(error);
        if (app.count("--frames") > 0) options.frames = frames;
        if (app.count("--fps") > 0) options.fps = fps;
        options.bpm = bpm;
        options.input = inputPath;
        options.jpegQuality = jpegQuality;
        GalleryResult result;
        const auto say = [quiet](const std::string& line) {
            if (!quiet) std::fprintf(stderr, "zel-render: gallery: %s\n", line.c_str());
        };
        if (!RenderGallery(pluginPath, options, outDir, result, error, say)) {
            PrintPluginLog();
            return Fail(error);
        }
        say(std::to_string(result.sheets.size()) + " parameters, index " + outDir + "/index.html");
        return 0;
    }

    if (json && !check) return Fail("--json goes with --check");
    if (check) {
        HostGLContext context;
        if (!context.Create(4, 1))
            return Fail("cannot create an OpenGL 4.1 core context: " + context.Error());
        const ConformanceReport report = RunConformance(pluginPath);
        context.Destroy();
        std::fputs(json ? report.Json().c_str() : report.Table().c_str(), stdout);
        return report.Passed() ? 0 : 1;
    }

    int width = 0, height = 0;
    std::string error;
    if (!ParseSize(sizeText, width, height, error)) return Fail(error);
    Background background = Background::Black;
    if (!ParseBackground(backgroundText, background))
        return Fail("background '" + backgroundText + "' is not one of black, checker, none");

    // The plug-in reads FX_PASS_TIMES once, as it is loaded: set it before loading.
    if (passTimes) ::setenv("FX_PASS_TIMES", "1", 1);

    RenderSession session;
    if (!session.Open(pluginPath)) return Fail(session.Error());

    if (!presetPath.empty()) {
        std::vector<PresetEntry> preset;
        if (!LoadPreset(presetPath, session.Info(), session.Parameters(), preset, error)) return Fail(error);
        for (const PresetEntry& e : preset) session.SetValue(e.index, e.value);
    }
    // Every --set is checked against the plug-in before anything is rendered or written.
    for (const std::string& s : sets) {
        std::string name, value;
        if (!SplitAssignment(s, name, value, error)) return Fail("--set " + error);
        const ParamInfo* p = FindParameter(session.Parameters(), name);
        if (!p) return Fail(UnknownParameterMessage(session.Parameters(), name));
        ResolvedValue v;
        if (!ResolveParameterValue(*p, value, v, error)) return Fail(error);
        session.SetValue(p->index, v);
    }

    SessionOptions options;
    options.width = width;
    options.height = height;
    options.fps = fps;
    options.bpm = bpm;
    options.hardwarePadding = hwPad;

    if (listParams) {
        // Display names can depend on an instance, so list them as a panel would: instantiated.
        if (!session.Start(options)) {
            PrintPluginLog();
            return Fail(session.Error());
        }
        const auto& info = session.Info();
        std::printf("%s (%s), FFGL %u.%u, %zu parameters\n", info.name.c_str(), info.id.c_str(),
                    info.apiMajor, info.apiMinor, session.Parameters().size());
        std::fputs(FormatParameterTable(session.Parameters()).c_str(), stdout);
        session.Close();
        return 0;
    }

    std::unique_ptr<InputSource> source;
    if (!inputPath.empty()) {
        source = OpenInputSource(inputPath, frames, error);
        if (!source) return Fail(error);
    } else {
        source = MakeSyntheticSource(width, height);
    }

    if (!session.Start(options)) {
        PrintPluginLog();
        return Fail(session.Error());
    }

    const bool writing = !outDir.empty();
    if (writing && !PrepareOutput(outDir, error)) return Fail(error);
    if (!quiet) {
        std::fprintf(stderr, "zel-render: %s, %dx%d%s, %d frames at %g fps, input: %s%s\n",
                     session.Info().name.c_str(), width, height, ScaleText(session).c_str(), frames, fps,
                     source->Describe().c_str(),
                     writing ? (", out: " + outDir).c_str() : " (no --out: nothing written)");
    }

    const ContactSheetLayout sheet = PlanContactSheet(frames, width, height);
    std::vector<Image> cells;
    std::size_t nextCell = 0;
    // The plug-in's pass-time lines share stderr with the progress line: keep them apart.
    Progress progress(frames, quiet, !passTimes, ScaleText(session));
    Image input, output;
    auto abort = [&](const std::string& why) {
        progress.Abort();
        PrintPluginLog();
        if (writing) MarkIncomplete(outDir, why);
        return Fail(why);
    };
    for (int f = 0; f < frames; ++f) {
        if (!source->Frame(f, RenderSession::HostTime(f, fps), input, error)) return abort(error);
        if (!session.RenderFrame(f, &input, output)) return abort(session.Error());
        if (writing) {
            const Image file = ComposeForFile(output, background);
            if (!WritePngAtomic(outDir + "/" + FrameName(f), file, error)) return abort(error);
            if (nextCell < sheet.frames.size() && sheet.frames[nextCell] == f) {
                // The sheet is for looking at: a straight-alpha frame goes over the checkerboard.
                const Image shown =
                    background == Background::None ? ComposeForFile(output, Background::Checker) : file;
                cells.push_back(Resize(shown, sheet.cellWidth, sheet.cellHeight));
                ++nextCell;
            }
        }
        progress.Frame(f + 1);
    }
    const double rate = progress.Rate(frames);
    session.Close();

    if (!writing) {
        if (!quiet) std::fprintf(stderr, "zel-render: rendered %d frames (%.1f frames/s)\n", frames, rate);
        return 0;
    }
    if (!WritePngAtomic(outDir + "/contact.png", ComposeContactSheet(sheet, cells), error))
        return abort(error);
    std::string video = "no video: ffmpeg is not installed";
    if (noVideo) {
        video = "no video (--no-video)";
    } else if (ProgramOnPath("ffmpeg")) {
        const std::string part = outDir + "/demo.mp4.part";
        char rateText[32];
        std::snprintf(rateText, sizeof rateText, "%g", fps);
        // yuv420p needs even sides; pad by a pixel rather than scale.
        const bool ok = RunProgram({"ffmpeg",
                                    "-nostdin",
                                    "-y",
                                    "-v",
                                    "error",
                                    "-framerate",
                                    rateText,
                                    "-i",
                                    outDir + "/frame_%04d.png",
                                    "-vf",
                                    "pad=ceil(iw/2)*2:ceil(ih/2)*2",
                                    "-c:v",
                                    "libx264",
                                    "-pix_fmt",
                                    "yuv420p",
                                    "-movflags",
                                    "+faststart",
                                    "-f",
                                    "mp4",
                                    part});
        if (!ok || std::rename(part.c_str(), (outDir + "/demo.mp4").c_str()) != 0)
            return abort("ffmpeg could not encode '" + outDir +
                         "/demo.mp4' from the frames (use --no-video to skip it)");
        video = outDir + "/demo.mp4";
    }
    ::unlink((outDir + "/INCOMPLETE").c_str());
    if (!quiet) {
        std::fprintf(
            stderr,
            "zel-render: %d frames (%.1f frames/s) in %s/frame_*.png, contact sheet %s/contact.png, %s\n",
            frames, rate, outDir.c_str(), outDir.c_str(), video.c_str());
    }
    return 0;
}

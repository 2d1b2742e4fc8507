#include "host/cli/RenderCommand.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

#include "host/check/ChildProcess.h"
#include "host/driver/ParamValues.h"
#include "host/driver/Gallery.h"
#include "host/driver/PluginHints.h"
#include "host/driver/Preset.h"
#include "host/driver/RenderSession.h"
#include "host/gl/GLContext.h"
#include "host/glstats/GLCounterLink.h"
#include "host/cli/GLStatsCommand.h"
#include "host/media/InputSource.h"
#include "host/media/Folders.h"
#include "host/media/Sheet.h"

namespace zelhost {

namespace {

void PrintPluginLog() {
    for (const auto& m : FFGLPlugin::LogMessages())
        std::fprintf(stderr, "zel-render: plug-in says: %s\n", m.c_str());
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

// Applies the preset, then every --set (so --set wins) to the session; the status of the first
// that fails (a usage error).
int ApplyValues(RenderSession& session, const RenderCommand& c) {
    std::string error;
    if (!c.preset.empty() && !ApplyPreset(c.preset, session, error)) return UsageError(error);
    for (const std::string& s : c.sets) {
        std::string name, value;
        if (!SplitAssignment(s, name, value, error)) return UsageError("--set " + error);
        ResolvedValue v;
        const ParamInfo* p = ResolveNamedValue(session.Parameters(), name, value, v, error);
        if (!p) return UsageError(error);
        session.SetValue(p->index, v);
    }
    return 0;
}

SessionOptions SessionFor(const RenderCommand& c) {
    SessionOptions options;
    options.width = c.width;
    options.height = c.height;
    options.fps = c.fps;
    options.bpm = c.bpm;
    options.hardwarePadding = c.hardwarePadding;
    return options;
}

// The failure of Open: a file that is missing or is no plug-in (not a library, no plugMain) is
// the command line's mistake; a plug-in that fails its own calls is a failure.
int OpenFailure(const RenderSession& session) {
    return session.FileRefused() ? UsageError(session.Error()) : Failure(session.Error());
}

}  // namespace

int Failure(const std::string& message) {
    std::fprintf(stderr, "zel-render: error: %s\n", message.c_str());
    return 1;
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "zel-render: error: %s\n", message.c_str());
    return 2;
}

int RunListParams(const RenderCommand& c) {
    RenderSession session;
    if (!session.Open(c.plugin)) return OpenFailure(session);
    if (const int status = ApplyValues(session, c)) return status;
    // Display names can depend on an instance, so list them as a panel would: instantiated.
    if (!session.Start(SessionFor(c))) {
        PrintPluginLog();
        return Failure(session.Error());
    }
    const auto& info = session.Info();
    std::printf("%s (%s), FFGL %u.%u, %s\n", info.name.c_str(), info.id.c_str(), info.apiMajor, info.apiMinor,
                CountOf(static_cast<long long>(session.Parameters().size()), "parameter").c_str());
    std::fputs(FormatParameterTable(session.Parameters()).c_str(), stdout);
    session.Close();
    return 0;
}

int RunRender(const RenderCommand& c) {
    const int width = c.width, height = c.height, frames = c.frames;
    const double fps = c.fps;
    const std::string& outDir = c.outDir;
    const Background background = c.background;
    std::string error;
    // The counter must be in the process before any GL library: this may run zel-render again.
    if (c.glStats) {
        if (!EnsureGLCounter(error)) return Failure(error);
        ResetGLCounter(c.glLog.empty() ? -1 : MeasuredGLFrame(c));
    }

    // Read once, as the plug-in loads: set before loading. A render follows host time, so the
    // same command gives the same frames however fast the machine renders.
    ApplyPluginHints({!c.wallClock, c.passTimes});

    RenderSession session;
    if (!session.Open(c.plugin)) return OpenFailure(session);
    // Every --set is checked against the plug-in before anything is rendered or written.
    if (const int status = ApplyValues(session, c)) return status;

    const int inputCount = session.InputCount();
    if (static_cast<int>(c.inputs.size()) > std::max(inputCount, 1))
        return UsageError("'" + session.Info().name + "' takes " + std::to_string(inputCount) + " input" +
                          (inputCount == 1 ? "" : "s") + ", not " + std::to_string(c.inputs.size()));
    // The first input is the performer unless given; a mixer's second is the synthetic
    // backdrop unless given.
    std::vector<std::unique_ptr<InputSource>> sources;
    for (int i = 0; i < std::max(inputCount, static_cast<int>(c.inputs.size())); ++i) {
        if (i < static_cast<int>(c.inputs.size())) {
            sources.push_back(OpenInputSource(c.inputs[static_cast<std::size_t>(i)], frames, fps, error));
            if (!sources.back()) return UsageError(error);
        } else {
            sources.push_back(i == 0 ? MakeSyntheticSource(width, height)
                                     : MakeSyntheticBackdropSource(width, height));
        }
    }

    if (!session.Start(SessionFor(c))) {
        PrintPluginLog();
        return Failure(session.Error());
    }

    const bool writing = !outDir.empty();
    if (writing && !PrepareOutput(outDir, error)) return Failure(error);
    std::string inputText;
    for (const auto& s : sources) inputText += (inputText.empty() ? "" : " + ") + s->Describe();
    if (inputText.empty()) inputText = "none";
    if (!c.quiet) {
        std::fprintf(stderr, "zel-render: %s, %dx%d%s, %s at %g fps, input: %s%s\n",
                     session.Info().name.c_str(), width, height, RenderScaleNote(session).c_str(),
                     CountOf(frames, "frame").c_str(), fps,
                     inputText.c_str(),
                     writing ? (", out: " + outDir).c_str() : " (no --out: nothing written)");
    }

    const ContactSheetPlan sheet = PlanContactSheet(frames, width, height);
    std::vector<SheetCell> cells;
    std::size_t nextCell = 0;
    // The plug-in's pass-time lines share stderr with the progress line: keep them apart.
    Progress progress(frames, c.quiet, !c.passTimes, RenderScaleNote(session));
    std::vector<Image> images(sources.size());
    Image output;
    bool opaqueWarned = false;
    auto abort = [&](const std::string& why) {
        progress.Abort();
        PrintPluginLog();
        if (writing) MarkIncomplete(outDir, why);
        return Failure(why);
    };
    for (int f = 0; f < frames; ++f) {
        std::vector<const Image*> inputs;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if (!sources[i]->Frame(f, RenderSession::HostTime(f, fps), images[i], error)) return abort(error);
            inputs.push_back(&images[i]);
        }
        if (!opaqueWarned && !c.inputs.empty() && !images.empty()) {
            opaqueWarned = true;  // the first frame decides
            const std::string warning = OpaqueInputWarning(session.Parameters(), session.Values(), images[0]);
            if (!warning.empty()) std::fprintf(stderr, "zel-render: warning: %s\n", warning.c_str());
        }
        if (!session.RenderFrame(f, inputs, output)) return abort(session.Error());
        if (writing) {
            const Image file = ComposeForFile(output, background);
            if (!WritePngAtomic(outDir + "/" + FrameName(f), file, error)) return abort(error);
            if (nextCell < sheet.frames.size() && sheet.frames[nextCell] == f) {
                // The sheet is for looking at: a straight-alpha frame goes over the checkerboard.
                const Image shown =
                    background == Background::None ? ComposeForFile(output, Background::Checker) : file;
                cells.push_back({"", Resize(shown, sheet.layout.cellWidth, sheet.layout.cellHeight)});
                ++nextCell;
            }
        }
        progress.Frame(f + 1);
    }
    const double rate = progress.Rate(frames);
    session.Close();
    if (c.glStats) {
        if (const int status = ReportGLStats(c)) return status;
    }

    if (!writing) {
        if (!c.quiet)
            std::fprintf(stderr, "zel-render: rendered %s (%.1f frames/s)\n", CountOf(frames, "frame").c_str(), rate);
        return 0;
    }
    if (!WritePngAtomic(outDir + "/contact.png", ComposeSheet(sheet.layout, cells), error))
        return abort(error);
    std::string video = "no video: ffmpeg is not installed";
    if (c.noVideo) {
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
    if (!c.quiet) {
        std::fprintf(
            stderr,
            "zel-render: %s (%.1f frames/s) in %s/frame_*.png, contact sheet %s/contact.png, %s\n",
            CountOf(frames, "frame").c_str(), rate, outDir.c_str(), outDir.c_str(), video.c_str());
    }
    return 0;
}

int RunGallery(const RenderCommand& c, const GalleryOptions& options) {
    if (c.outDir.empty()) return UsageError("--gallery needs --out DIR");
    if (!c.sets.empty())
        return UsageError("--gallery shows every other parameter at its default or as its scene sets it "
                          "(--scenes); --set does not apply");
    if (!c.preset.empty())
        return UsageError("--gallery shows every other parameter at its default or as its scene sets it "
                          "(--scenes); --preset does not apply");
    GalleryResult result;
    std::string error;
    const auto say = [&c](const std::string& line) {
        if (!c.quiet) std::fprintf(stderr, "zel-render: gallery: %s\n", line.c_str());
    };
    switch (RenderGallery(c.plugin, options, c.outDir, result, error, say)) {
        case GalleryOutcome::Done:
            say(CountOf(static_cast<long long>(result.sheets.size()), "parameter") + ", index " + c.outDir +
                "/index.html");
            return 0;
        case GalleryOutcome::Incomplete:
            PrintPluginLog();
            return Failure("gallery incomplete: " + error + "; index " + c.outDir + "/index.html, reasons in " +
                           c.outDir + "/INCOMPLETE");
        case GalleryOutcome::Refused:
            return UsageError(error);
        case GalleryOutcome::Failed:
            break;
    }
    PrintPluginLog();
    return Failure(error);
}

int RunCheck(const std::string& plugin, const ConformanceOptions& options, bool json) {
    ConformanceOptions o = options;
    o.childExecutable = SelfExecutablePath();
    if (o.childExecutable.empty()) return Failure("cannot find this program's own file to run the checks in");
    o.progressName = "zel-render";
    const ConformanceReport report = RunConformance(plugin, o);
    std::fputs(json ? report.Json().c_str() : report.Table().c_str(), stdout);
    std::fflush(stdout);
    if (!report.checkable) std::fprintf(stderr, "zel-render: error: %s\n", report.uncheckable.c_str());
    return report.ExitCode();
}

}  // namespace zelhost

// zel-render: renders an FFGL plug-in (effect, source or mixer) headless, frame by frame, to PNG
// files, a contact sheet and (with ffmpeg) an MP4; or checks its conformance (--check); or counts
// the GL calls of its frames (--gl-stats, and --gl-budget against a budget file).
//
// Output folder contract: while a render runs, and after one fails, the folder holds a file
// INCOMPLETE (with the reason when there is one); frames are written under a temporary name and
// renamed, the contact sheet and the video are only written after the last frame. A folder
// without INCOMPLETE is a finished render.
//
// This file only parses the command line and dispatches to the modes (host/cli/RenderCommand.h).
// Exit status: 0 done, 1 a failure while working (or a check failed), 2 a usage error.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "host/check/ChildJournal.h"
#include "host/cli/RenderCommand.h"
#include "host/driver/ParamValues.h"

using namespace zelhost;

int main(int argc, char** argv) {
    // The per-check child that --check runs: not for people, so not among the options below.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (IsChildCommandLine(args)) return RunConformanceChild(args);

    CLI::App app{
        "zel-render: render an FFGL plug-in headless to PNG frames, a contact sheet and an MP4, or check "
        "its conformance"};
    RenderCommand render;
    std::string sizeText = "1280x720", backgroundText = "black";
    bool listParams = false, synthetic = false;
    bool check = false, json = false;
    double checkTimeout = 300.0;

    app.add_option("plugin", render.plugin, "the plug-in file (.so)")->required();
    app.add_flag("--list-params", listParams,
                 "print the plug-in's parameters as a host panel shows them, then exit");
    app.add_option("--set", render.sets,
                   "set a parameter: NAME=VALUE (options take a label or an index); repeatable");
    app.add_option("--preset", render.preset,
                   "parameter values from a preset file (JSON, as zel-preview saves it); --set wins over it");
    app.add_option("--size", sizeText, "output size WIDTHxHEIGHT (with --check: 128x72 unless given)")
        ->capture_default_str();
    app.add_option("--frames", render.frames,
                   "number of frames (with --check: frames per instance for determinism, 4 unless given)")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000000));
    app.add_option("--fps", render.fps, "frames per second of host time (with --check too)")
        ->capture_default_str()
        ->check(CLI::Range(0.001, 10000.0));
    app.add_option("--bpm", render.bpm, "tempo sent with the beat information (with --check too)")
        ->capture_default_str()
        ->check(CLI::Range(1.0, 1000.0));
    auto* inputOpt = app.add_option("--input", render.inputs,
                                    "input: an image, a folder of images (a sequence) or a video (ffmpeg); "
                                    "give it twice for a mixer's two inputs");
    inputOpt->allow_extra_args(false);  // one path per --input, so a path never swallows the plug-in
    app.add_flag("--synthetic", synthetic,
                 "use the synthetic performer as input (the default without --input; a mixer's second "
                 "input is then a synthetic backdrop)")
        ->excludes(inputOpt);
    app.add_option("--out", render.outDir,
                   "output folder for frame_NNNN.png, contact.png and demo.mp4; every frame_NNNN.png, contact.png "
                   "and demo.mp4 already there is deleted first (an earlier render's frames would join the "
                   "video), nothing else is touched. With --gallery: the sheets and index.html");
    app.add_option("--background", backgroundText,
                   "backdrop of the written frames: black, checker or none (straight alpha)")
        ->capture_default_str();
    app.add_flag("--hw-pad", render.hardwarePadding,
                 "upload the input into a larger power-of-two texture (exercises the used-part record)");
    app.add_flag("--no-video", render.noVideo, "do not encode demo.mp4 even when ffmpeg is installed");
    app.add_flag("--quiet", render.quiet, "no progress line");
    app.add_flag(
        "--pass-times", render.passTimes,
        "let the plug-in print its pass timings (FX_PASS_TIMES): a \"passes ms:\" line every 30 frames");
    app.add_flag("--wall-clock", render.wallClock,
                 "let the plug-in follow the wall clock: without it, rendering sets FX_DEMO_CLOCK so that "
                 "frames follow host time (frame / fps) and a render is the same on every machine");
    app.add_flag("--check", check,
                 "check the plug-in's conformance, each check in a process of its own; exit 0 when nothing "
                 "failed or crashed, 1 when something did, 2 when nothing could be checked");
    app.add_flag("--json", json, "with --check, --gl-stats or --gl-budget: print the report as JSON");
    std::string glBudget;
    app.add_flag("--gl-stats", render.glStats,
                 "count the plug-in's GL calls by kind (queries, uniforms, binds, draws, allocations, compiles, "
                 "sync points, ...) and print those of one frame");
    app.add_option("--gl-stats-frame", render.glStatsFrame,
                   "with --gl-stats: the frame to report (three quarters of --frames unless given)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--gl-log", render.glLog, "with --gl-stats: write every GL call of that frame to this file");
    app.add_option("--gl-budget", glBudget,
                   "render every scene of this budget file (size, frames, values) and fail when a frame's GL "
                   "calls pass its limits");
    std::string glBudgetScene;
    app.add_option("--gl-budget-scene", glBudgetScene, "with --gl-budget: only this scene of the file");
    bool gallery = false;
    int jpegQuality = 0;
    app.add_flag("--gallery", gallery,
                 "with --out: one labelled sheet per parameter (the same moment at its minimum, default "
                 "and maximum, or at each label) and index.html; 320x180, 11 frames at 15 fps unless given");
    app.add_option("--jpeg", jpegQuality, "with --gallery: write the sheets as JPEG at this quality")
        ->check(CLI::Range(1, 100));
    std::string scenes;
    app.add_option("--scenes", scenes,
                   "with --gallery: a folder of scenes, NAME.json per parameter (a preset with a \"gallery\" "
                   "object: what else to set, moments, size, input, backdrop, a sentence for index.html)");
    app.add_option("--check-timeout", checkTimeout,
                   "with --check: seconds each check may take before it is "
                   "stopped and reported")
        ->capture_default_str()
        ->check(CLI::Range(1.0, 86400.0));

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return UsageError(std::string(e.what()) + " (zel-render --help lists the options)");
    }

    std::string error;
    if (!ParseSize(sizeText, render.width, render.height, error)) return UsageError(error);
    if (!ParseBackground(backgroundText, render.background))
        return UsageError("background '" + backgroundText + "' is not one of black, checker, none");
    if (render.inputs.size() > 2) return UsageError("--input is given at most twice (a mixer's two inputs)");

    if (check) {
        ConformanceOptions options;
        if (app.count("--size")) {
            options.width = render.width;
            options.height = render.height;
        }
        if (app.count("--frames")) options.frames = render.frames;
        // The host time and beat every check's frames are sent with.
        options.fps = render.fps;
        options.bpm = render.bpm;
        options.timeoutSeconds = checkTimeout;
        for (const char* o : {"--input", "--out", "--set", "--preset", "--list-params", "--background", "--synthetic", "--gallery",
                              "--scenes", "--gl-stats", "--gl-budget"})
            if (app.count(o)) return UsageError(std::string(o) + " does not go with --check");
        return RunCheck(render.plugin, options, json);
    }
    if (app.count("--gl-stats-frame") && !render.glStats) return UsageError("--gl-stats-frame goes with --gl-stats");
    if (app.count("--gl-log") && !render.glStats) return UsageError("--gl-log goes with --gl-stats");
    if (app.count("--gl-budget-scene") && glBudget.empty()) return UsageError("--gl-budget-scene goes with --gl-budget");
    if (render.glStats && render.glStatsFrame >= render.frames)
        return UsageError("--gl-stats-frame " + std::to_string(render.glStatsFrame) + " is not one of the " +
                          std::to_string(render.frames) + " frames rendered (0 to " +
                          std::to_string(render.frames - 1) + ")");
    if (!glBudget.empty()) {
        for (const char* o : {"--gl-stats", "--size", "--frames", "--set", "--preset", "--out", "--gallery",
                              "--list-params", "--jpeg", "--check-timeout", "--scenes"})
            if (app.count(o)) return UsageError(std::string(o) + " does not go with --gl-budget (the budget file says how to render)");
        render.json = json;
        return RunGLBudget(render, glBudget, glBudgetScene);
    }
    if (json && !render.glStats) return UsageError("--json goes with --check, --gl-stats or --gl-budget");
    render.json = json;
    if (render.glStats && (gallery || listParams))
        return UsageError(std::string(gallery ? "--gallery" : "--list-params") + " does not go with --gl-stats");
    if (jpegQuality > 0 && !gallery) return UsageError("--jpeg goes with --gallery");
    if (!scenes.empty() && !gallery) return UsageError("--scenes goes with --gallery");
    if (gallery) {
        GalleryOptions options;
        if (app.count("--size")) {
            options.width = render.width;
            options.height = render.height;
        }
        if (app.count("--frames")) options.frames = render.frames;
        if (app.count("--fps")) options.fps = render.fps;
        options.bpm = render.bpm;
        options.inputs = render.inputs;
        options.jpegQuality = jpegQuality;
        options.scenes = scenes;
        return RunGallery(render, options);
    }
    if (app.count("--check-timeout")) return UsageError("--check-timeout goes with --check");
    if (listParams) return RunListParams(render);
    return RunRender(render);
}

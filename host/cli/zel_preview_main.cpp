// zel-preview: a live FFGL host window with parameter controls, presets and hot reload.
// Parses the command line and hands over to the preview library (host/preview/).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "host/driver/ParamValues.h"
#include "host/preview/PreviewApp.h"

int main(int argc, char** argv) {
    CLI::App app{"zel-preview: show an FFGL plug-in live in a window, with its parameter panel, presets and "
                 "hot reload"};
    zelhost::PreviewOptions o;
    std::string sizeText = "1280x720", backgroundText = "checker";
    bool synthetic = false;
    app.add_option("plugin", o.plugin, "the plug-in file (.so)")->required();
    auto* inputOpt = app.add_option("--input", o.input,
                                    "input: an image, a folder of images (a sequence) or a video (ffmpeg)");
    auto* cameraOpt = app.add_option("--camera", o.camera, "input from a camera through ffmpeg, e.g. /dev/video0")
                          ->excludes(inputOpt);
    app.add_flag("--synthetic", synthetic, "the synthetic performer as input (the default)")
        ->excludes(inputOpt)
        ->excludes(cameraOpt);
    app.add_option("--size", sizeText, "output size WIDTHxHEIGHT")->capture_default_str();
    app.add_option("--fps", o.fps, "frames per second of host time")
        ->capture_default_str()
        ->check(CLI::Range(0.001, 10000.0));
    app.add_option("--bpm", o.bpm, "tempo sent with the beat information")
        ->capture_default_str()
        ->check(CLI::Range(1.0, 1000.0));
    app.add_option("--preset", o.preset, "load a preset (JSON) at start");
    app.add_option("--background", backgroundText, "backdrop behind the output: checker or black")
        ->capture_default_str();
    app.add_option("--script", o.script,
                   "run the commands of FILE in the window (set, reset, reset-all, frames, shot, save-preset, "
                   "preset, reload, wait-reload, dump-panel, overlay, quit), then quit");
    app.add_flag("--pass-times", o.passTimes,
                 "let the plug-in print its pass timings (FX_PASS_TIMES); the overlay shows the last line");
    app.add_flag("--wall-clock", o.wallClock,
                 "let the plug-in follow the wall clock: FX_DEMO_CLOCK is not set, and cleared when inherited; "
                 "pause then holds only the input");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        std::fprintf(stderr, "zel-preview: error: %s\n", e.what());
        return 2;
    }
    std::string error;
    if (!zelhost::ParseSize(sizeText, o.width, o.height, error)) {
        std::fprintf(stderr, "zel-preview: error: %s\n", error.c_str());
        return 2;
    }
    if (backgroundText != "checker" && backgroundText != "black") {
        std::fprintf(stderr, "zel-preview: error: background '%s' is not one of checker, black\n", backgroundText.c_str());
        return 2;
    }
    o.checker = backgroundText == "checker";
    return zelhost::RunPreview(o);
}

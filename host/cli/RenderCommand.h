// The modes of zel-render, one function each, so that its main only parses the command line and
// dispatches (and a new mode is a new function beside these):
//   RunListParams   --list-params: the parameter panel as text
//   RunRender       frames, contact sheet and video (the default)
//   RunGallery      --gallery: one labelled sheet per parameter and index.html
//   RunCheck        --check: the conformance report, each check in a process of its own
//   RunGLBudget     --gl-budget: the GL calls of a frame against a budget file (host/glstats)
// (the hidden per-check child of --check is RunConformanceChild's, host/check/Conformance.h)
// Every function prints its own messages ("zel-render: error: …") and returns the exit status:
// 0 done, 1 a failure while working, 2 a usage error (the command line asks for something that
// cannot be done: a bad value, a parameter or label that does not exist, a missing file).
#pragma once

#include <string>
#include <vector>

#include "host/check/Conformance.h"
#include "host/driver/Gallery.h"
#include "host/media/Image.h"

namespace zelhost {

struct RenderCommand {
    std::string plugin;
    int width = 1280, height = 720;
    int frames = 120;
    double fps = 30.0;
    float bpm = 120.0f;
    std::string preset;               // a preset file (JSON by parameter name); --set wins over it
    std::vector<std::string> sets;    // NAME=VALUE
    std::vector<std::string> inputs;  // up to two (a mixer's second); none: synthetic pictures
    std::string outDir;               // empty: render without writing
    Background background = Background::Black;
    bool hardwarePadding = false;
    bool noVideo = false;
    bool quiet = false;
    bool passTimes = false;
    // Rendering sets FX_DEMO_CLOCK for the plug-in (frames follow host time, so a render is the
    // same on every machine) unless this is set.
    bool wallClock = false;
    // --gl-stats: count the plug-in's GL calls (host/glstats) and print those of frame
    // glStatsFrame (-1: three quarters of the way, as frame 30 of 40); --gl-log FILE also writes
    // that frame's calls one a line; --json prints the counts as JSON.
    bool glStats = false;
    int glStatsFrame = -1;
    std::string glLog;
    bool json = false;
};

int RunListParams(const RenderCommand& command);
int RunRender(const RenderCommand& command);
// Takes the plug-in, input, out folder and quiet flag of the command; the rest is in `options`.
int RunGallery(const RenderCommand& command, const GalleryOptions& options);
// Every scene of the budget file, or only the one named `scene` when it is not empty.
int RunGLBudget(const RenderCommand& command, const std::string& budgetFile, const std::string& scene);
int RunCheck(const std::string& plugin, const ConformanceOptions& options, bool json);

// "zel-render: error: MESSAGE" on stderr; the statuses of the contract above.
int Failure(const std::string& message);     // 1
int UsageError(const std::string& message);  // 2

}  // namespace zelhost

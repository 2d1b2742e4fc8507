// zel-preview: a live FFGL host window. The plug-in's output at the chosen size, letterboxed over
// a checkerboard or black, the parameter panel beside it, an overlay with frames/s, frame time,
// render size and the plug-in's pass-time line; hot reload of the plug-in file; presets; input
// from the synthetic performer, an image, a folder, a video or a camera; and a scripted mode that
// drives the same window without a person.
//
// Host time is frame / fps and the beat follows it, as in zel-render; the plug-in is asked to
// follow host time (FX_DEMO_CLOCK) unless wallClock, so pause and step hold and move its picture
// too, and a scripted run gives zel-render's frames.
#pragma once

#include <string>

namespace zelhost {

struct PreviewOptions {
    std::string plugin;
    std::string input;   // image, folder or video; empty: the synthetic performer
    std::string camera;  // a video4linux device, instead of input
    int width = 1280, height = 720;
    double fps = 30.0;
    float bpm = 120.0f;
    std::string script;  // run these commands, then quit
    std::string preset;  // load at start
    bool checker = true;  // backdrop; false: black
    bool passTimes = false;
    bool wallClock = false;
};

// The process's exit code: 0, 1 for a failure (script error, nothing to show), 2 for bad options.
int RunPreview(const PreviewOptions& options);

}  // namespace zelhost

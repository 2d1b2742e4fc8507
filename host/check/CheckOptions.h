// How zel-render --check runs: what the checks send (size, frames, host time) and how they are
// isolated (the executable re-run per check, its time limit), and whether progress is shown.
#pragma once

#include <string>

namespace zelhost {

struct ConformanceOptions {
    int width = 128;
    int height = 72;
    int cycles = 3;      // instance cycles for gl-leaks
    int frames = 4;      // frames per instance for determinism
    double fps = 30.0;   // host time is frame / fps
    float bpm = 120.0f;  // the tempo the beat (38) sends
    // The executable that understands the child options (zel-render, zel-frames); empty: every
    // check in this process.
    std::string childExecutable;
    double timeoutSeconds = 300.0;  // per check, isolated only
    std::string progressName;       // non-empty: a line per check on stderr, "NAME: check …"
};

}  // namespace zelhost

// The pass timer: a process-wide diagnostic that measures the GPU time of each stage of the frame
// and prints the averages to stderr every 30 frames.
//
// The frame driver starts the eight slots in frame order in every frame, whether or not the pass
// behind a slot runs; each start ends the slot before it, so a slot measures the GPU work from
// its start to the next start or the end of the frame. At the end of the frame the results are
// read with a waiting read: the timer stalls the pipeline and is meant for diagnosis only.
//
// Switched on by FX_PASS_TIMES (any value) as the library loads; the switch never changes
// afterwards. The queries are made on first use and belong to the context current then; with
// several instances the sums and the frame count mix all of them.
//
// A test can stand in a timer of its own (Substitute) with another query target: counting
// GL_PRIMITIVES_GENERATED instead of GL_TIME_ELAPSED shows exactly which slot each draw fell in.
#pragma once

#include <GL/glew.h>

#include <functional>
#include <string>

namespace framework {

// The timer's slots, in frame order; each stage starts its own.
enum PassSlot { kSlotStab = 0, kSlotFields, kSlotHist, kSlotPre, kSlotState, kSlotMain, kSlotBlit, kSlotDebris };

class PassTimer {
public:
    static constexpr int kSlots = 8;
    static constexpr int kFramesPerLine = 30;
    using Sink = std::function<void(const std::string& line)>;

    // `unitsPerMs` turns a query result into the printed unit (ns -> ms for GL_TIME_ELAPSED). A
    // timer without a sink writes to stderr.
    explicit PassTimer(bool enabled, Sink sink = {}, GLenum queryTarget = GL_TIME_ELAPSED,
                       double unitsPerMs = 1e6);

    void Start(int slot);  // out-of-range slots are ignored
    void EndFrame();
    // Deletes the queries (the process timer keeps its own for the life of the process).
    void Release();

    bool Enabled() const { return enabled_; }
    long FrameCount() const { return frames_; }

    // The timer the frame driver reports to: the process timer, or a test's stand-in.
    static PassTimer& Active();
    static void Substitute(PassTimer* timer);  // nullptr: the process timer again

private:
    bool enabled_;
    Sink sink_;
    GLenum target_;
    double unitsPerMs_;
    GLuint queries_[kSlots] = {};
    bool generated_ = false;
    bool used_[kSlots] = {};
    int activeSlot_ = -1;
    double sums_[kSlots] = {};
    long frames_ = 0;
};

// "passes ms: stab %.3f fields %.3f ... debris %.3f\n", each value sums[k] / frames.
std::string FormatPassTimes(const double sums[PassTimer::kSlots], int frames);

}  // namespace framework

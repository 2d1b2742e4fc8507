// The pass timer: a process-wide diagnostic that measures the time of each stage of the frame and
// prints the averages to stderr every 30 frames.
//
// The frame driver starts the eight slots in frame order in every frame, whether or not the pass
// behind a slot runs; each start ends the slot before it, so a slot measures the work from its
// start to the next start or the end of the frame. The timer stalls the pipeline and is meant for
// diagnosis only.
//
// Two ways of measuring, chosen when the timer is first used, from the context's renderer:
// - Queries: a GL_TIME_ELAPSED query per slot, read with a waiting read at the end of the frame:
//   the GPU time of the slot's commands.
// - FinishAndClock, on llvmpipe, whose time-elapsed queries do not time the commands between
//   begin and end. It records the draws into a framebuffer and rasterises them later, tile by tile
//   on several threads, and a query's begin and end become timestamps the threads take as they pass
//   them in the tiles. Measured (tests/gl/test_time_queries.cpp): a query around a draw reported
//   0.17 to 0.28 of the draw's wall time at 256x256 and 0.04 at 512x512; two empty queries right
//   behind a draw both reported the same 2.5 to 20 ms; an empty one in front of a draw 10 to 20
//   ms. So here the timer waits for the renderer at each slot boundary (glFinish) and reads a
//   steady clock: the wall time of the slot's work on the CPU that renders it, including the
//   driver's own work for it, and next to nothing for a slot without a pass.
//
// Switched on by FX_PASS_TIMES (any value) as the library loads; the switch never changes
// afterwards. The queries are made on first use and belong to the context current then; with
// several instances the sums and the frame count mix all of them.
//
// A test can stand in a timer of its own (Substitute) with another query target: counting
// GL_PRIMITIVES_GENERATED instead of GL_TIME_ELAPSED shows exactly which slot each draw fell in.
// Only a GL_TIME_ELAPSED timer ever measures with the clock.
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
    using Clock = std::function<double()>;  // milliseconds, never going back

    enum class Method { Undecided, Queries, FinishAndClock };

    // `unitsPerMs` turns a query result into the printed unit (ns -> ms for GL_TIME_ELAPSED). A
    // timer without a sink writes to stderr. `clock` (a steady clock unless given) is read by
    // FinishAndClock.
    explicit PassTimer(bool enabled, Sink sink = {}, GLenum queryTarget = GL_TIME_ELAPSED,
                       double unitsPerMs = 1e6, Clock clock = {});

    void Start(int slot);  // out-of-range slots are ignored
    void EndFrame();
    // Deletes the queries (the process timer keeps its own for the life of the process).
    void Release();

    bool Enabled() const { return enabled_; }
    long FrameCount() const { return frames_; }
    Method MeasuredWith() const { return method_; }  // Undecided before the first Start()

    // Whether this renderer's GL_TIME_ELAPSED queries time the commands between begin and end
    // (false for llvmpipe, whose GL_RENDERER string starts with its name).
    static bool QueriesTimeTheWork(const char* renderer);

    // The timer the frame driver reports to: the process timer, or a test's stand-in.
    static PassTimer& Active();
    static void Substitute(PassTimer* timer);  // nullptr: the process timer again

private:
    void Decide();

    bool enabled_;
    Sink sink_;
    GLenum target_;
    double unitsPerMs_;
    Clock clock_;
    Method method_ = Method::Undecided;
    double slotStartMs_ = 0.0;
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

// What the frame benchmarks share: a steady clock, the median, the ring effect with clocks at the
// frame driver's hooks, and the swaying performer they all feed it.
//
// llvmpipe's timer queries say nothing (it renders at flush time), so every time is a glFinish
// followed by a steady-clock reading at the hook.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "effects/OMRA_Ryndel.h"

namespace zelbench {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b);
double Median(std::vector<double> v);
// One warm-up draw (the driver builds its variant of the program), then `runs` timed draws, each
// bracketed by glFinish; the median in ms.
double TimeDrawMedian(int runs, const std::function<void()>& draw);

// The ring effect with glFinish-bracketed clocks when the fields are ready and around the main
// draw. Pinned to full scale unless asked for the effect's own "Render_Scale" rule, so a benchmark
// compares the same main pass at every size.
class TimedRing : public OMRA_Ryndel {
public:
    explicit TimedRing(bool ownRenderScale = false) : ownRenderScale_(ownRenderScale) {}
    Clock::time_point fieldsReady, mainStart, mainEnd;

    // GL initialisation for steady-frame timing: the programs are compiled where first needed (in
    // the warm-up frames), not started in the background, whose compiler threads would otherwise
    // share the CPU with the measured frames.
    FFResult InitForSteadyFrames(const FFGLViewport* viewport);

    void Upload(const ffglex::FFGLShader& program) const { UploadFrameUniforms(program); }
    const ffglex::FFGLScreenQuad& Quad() const { return quad; }

protected:
    float renderScaleFactor(int w, int h) override {
        return ownRenderScale_ ? OMRA_Ryndel::renderScaleFactor(w, h) : 1.0f;
    }
    void OnFieldsReady() override;
    void OnBeforeMainDraw() override;
    void OnAfterMainDraw() override;

private:
    bool ownRenderScale_;
};

// The figures of the previous recorded run, kept in bench/last-figures.txt ("key value" lines,
// '#' comments), so a benchmark prints before/after without keeping an earlier implementation
// around. Stored() answers the previous run's figure (negative when there is none); Record()
// notes this run's. With ZEL_BENCH_SAVE set, zel_bench writes this run's figures over the file
// at the end (merged with the stored ones it did not measure): commit it with the change it
// measures.
class Figures {
public:
    static Figures& Get();
    double Stored(const std::string& key) const;
    void Record(const std::string& key, double value);
    bool Save() const;  // false when the file cannot be written
    const std::string& Path() const { return path_; }

private:
    Figures();
    std::string path_;
    std::map<std::string, double> stored_, recorded_;
};

// "  1.23" from the stored figure, or "    - " when there is none.
std::string StoredText(const std::string& key, const char* format = "%6.2f");

// A keyed performer stand-in: an opaque ellipse with soft edges that sways from frame to frame,
// premultiplied, over transparent; w x h RGBA8.
// `size` scales the figure: 1 is a dancer in the middle of the stage, 3 a close-up whose body
// fills most of the frame.
std::vector<unsigned char> Performer(int w, int h, int frame, float size = 1.0f);

}  // namespace zelbench

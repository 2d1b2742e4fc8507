// What the frame benchmarks share: a steady clock, the median, the ring effect with clocks at the
// frame driver's hooks, and the swaying performer they all feed it.
//
// llvmpipe's timer queries say nothing (it renders at flush time), so every time is a glFinish
// followed by a steady-clock reading at the hook.
#pragma once

#include <chrono>
#include <vector>

#include "effects/OMRA_Ryndel.h"

namespace zelbench {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b);
double Median(std::vector<double> v);

// The ring effect with glFinish-bracketed clocks when the fields are ready and around the main
// draw. Pinned to full scale unless asked for the effect's own "Render_Scale" rule, so a benchmark
// compares the same main pass at every size.
class TimedRing : public OMRA_Ryndel {
public:
    explicit TimedRing(bool ownRenderScale = false) : ownRenderScale_(ownRenderScale) {}
    Clock::time_point fieldsReady, mainStart, mainEnd;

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

// A keyed performer stand-in: an opaque ellipse with soft edges that sways from frame to frame,
// premultiplied, over transparent; w x h RGBA8.
std::vector<unsigned char> Performer(int w, int h, int frame);

}  // namespace zelbench

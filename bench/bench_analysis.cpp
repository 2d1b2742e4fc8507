// The analysis passes' cost relative to the main pass, in real frames of the ring effect.
//
// Timing method: glFinish + steady clock at the frame driver's own hook points. llvmpipe defers
// rasterisation to its flush, so the driver's GL_TIME_ELAPSED values mostly measure command
// recording; draining the queue at each boundary measures the work itself. The boundaries:
//   analysis = from the start of the frame call to OnFieldsReady (input stabilisation, mask field,
//              motion field, physics, inertia low-pass, when each runs);
//   main     = OnBeforeMainDraw to OnAfterMainDraw (the effect program's one draw).
// The render scale is pinned to 1 so the main pass runs at the full output size. The median of
// the measured frames is printed as a ratio analysis / main; timings are never asserted.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/BenchRegistry.h"
#include "bench/BenchSupport.h"
#include "effects/OMRA_Ryndel.h"
#include "ffgl/FFGLExtensions.h"
#include "framework/gpu/RenderTarget.h"

namespace {

using zelbench::Clock;
using zelbench::Median;
using zelbench::Ms;
using zelbench::Performer;
using zelbench::TimedRing;

// Runs warm-up frames and then `frames` measured frames at w x h; false when the effect cannot run.
bool Measure(int w, int h, int frames, bool reveal) {
    TimedRing ring;
    // The host's framebuffer and its input texture, RGBA8 as hosts send; the input is filled each frame.
    framework::RenderTarget host, input;
    if (!host.Create(w, h, GL_RGBA8) || !input.Create(w, h, GL_RGBA8)) {
        host.Release();
        input.Release();
        return false;
    }
    const FFGLViewport vp{0, 0, static_cast<FFUInt32>(w), static_cast<FFUInt32>(h)};
    if (ring.InitForSteadyFrames(&vp) != FF_SUCCESS) {
        host.Release();
        input.Release();
        return false;
    }
    if (reveal) {
        ring.GetParam(std::string("Motion_Mode"))->SetValue(1.0f);
    }
    std::vector<double> analysis, mainPass;
    bool ok = true;
    for (int f = 0; f < frames + 3 && ok; ++f) {
        const auto pixels = Performer(w, h, f);
        {
            ffglex::Scoped2DTextureBinding bind(input.texture);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        }
        FFGLTexture tex{static_cast<FFUInt32>(w), static_cast<FFUInt32>(h), static_cast<FFUInt32>(w),
                        static_cast<FFUInt32>(h), input.texture};
        FFGLTexture* inputs[1] = {&tex};
        FFGLProcessGL frame{1, inputs, host.framebuffer};
        ring.SetTime(f / 60.0);
        ffglex::ScopedFBOBinding fb(host.framebuffer);
        ffglex::ScopedViewport view(0, 0, w, h);
        glFinish();
        const Clock::time_point start = Clock::now();
        ok = ring.ProcessOpenGL(&frame) == FF_SUCCESS;
        if (f >= 3) {  // the first frames create targets and warm up the temporal passes
            analysis.push_back(Ms(start, ring.fieldsReady));
            mainPass.push_back(Ms(ring.mainStart, ring.mainEnd));
        }
    }
    ring.DeInitGL();
    host.Release();
    input.Release();
    if (!ok) return false;
    const double a = Median(analysis), m = Median(mainPass);
    std::printf("   %4d x %-4d %-10s analysis %8.2f ms   main %8.2f ms   analysis/main %.3f\n", w, h,
                reveal ? "reveal on" : "reveal off", a, m, m > 0 ? a / m : 0.0);
    std::fflush(stdout);
    return true;
}

int RunAnalysisBench(int argc, char** argv) {
    const int frames = argc > 0 ? std::max(1, std::atoi(argv[0])) : 5;
    std::printf("   timing: glFinish + steady clock at the driver's hooks, median of %d frames\n", frames);
    const long live = ffglex::GLObjects::LiveCount();
    bool ok = true;
    for (auto [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        for (bool reveal : {false, true}) ok = Measure(w, h, frames, reveal) && ok;
    }
    if (ffglex::GLObjects::LiveCount() != live) std::printf("   warning: GL objects left behind\n");
    return ok ? 0 : 1;
}

const zelbench::Register kRegister("analysis passes / main pass", RunAnalysisBench);

}  // namespace

// What a frame of the ring effect costs at growing output sizes with "Render_Scale" at Auto, as a
// ratio of the cheapest thing a frame could be: one plain full-screen copy of the input at the
// same size. Auto leaves outputs up to about 9.8 MP at full size and caps the main pass at the
// pixel count of 3840x2160 above that, so 7680x4320 should cost about what 3840x2160 does.
//
// Timing method: glFinish + steady clock. llvmpipe defers rasterisation to its flush and its
// GL_TIME_ELAPSED values mostly measure command recording, so the pass timer's queries say little
// here; draining the queue at the frame driver's hook points measures the work itself:
//   frame    = the whole process-OpenGL call (glFinish before and after);
//   analysis = start of the call to OnFieldsReady (stabilisation, mask field, motion, physics);
//   main     = OnBeforeMainDraw to OnAfterMainDraw (the effect program's one draw);
//   deliver  = OnAfterMainDraw to the end of the call (the scale target's blit, when scaled).
// Medians of a few frames; 8K frames are slow on a software renderer, so the counts are small.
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
#include "framework/gpu/OffscreenPass.h"
#include "framework/stages/DeliverStage.h"

namespace {

using zelbench::Clock;
using zelbench::Median;
using zelbench::Ms;
using zelbench::TimedRing;

// A soft opaque ellipse (the performer) over transparent, premultiplied; cheap to make at 8K.
void FillPerformer(std::vector<unsigned char>& px, int w, int h) {
    px.assign(static_cast<size_t>(w) * h * 4, 0);
    for (int y = 0; y < h; ++y) {
        const float dy = ((y + 0.5f) / h - 0.45f) / 0.35f;
        for (int x = 0; x < w; ++x) {
            const float dx = ((x + 0.5f) / w - 0.5f) * w / h / 0.15f;
            const float a = std::clamp((1.0f - std::sqrt(dx * dx + dy * dy)) * 20.0f, 0.0f, 1.0f);
            unsigned char* o = &px[(static_cast<size_t>(y) * w + x) * 4];
            o[0] = static_cast<unsigned char>(204 * a);
            o[1] = static_cast<unsigned char>(153 * a);
            o[2] = static_cast<unsigned char>(128 * a);
            o[3] = static_cast<unsigned char>(255 * a);
        }
    }
}

struct Result {
    double copy = 0, frame = 0, analysis = 0, main = 0, deliver = 0;
    float scale = 1.0f;
    int rw = 0, rh = 0;
};

bool Measure(int w, int h, int frames, Result& r) {
    framework::RenderTarget host, input;
    ffglex::FFGLShader copy;
    ffglex::FFGLScreenQuad quad;
    bool ok = host.Create(w, h, GL_RGBA8) && input.Create(w, h, GL_RGBA8) &&
              copy.Compile(framework::PassVertexText(), framework::DeliverStage::BlitText().c_str()) && quad.Initialise();
    if (ok) {
        std::vector<unsigned char> px;
        FillPerformer(px, w, h);
        ffglex::Scoped2DTextureBinding bind(input.texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    }
    TimedRing ring(true);  // Auto decides the scale here: that is what this benchmark measures
    const FFGLViewport vp{0, 0, static_cast<FFUInt32>(w), static_cast<FFUInt32>(h)};
    ok = ok && ring.InitForSteadyFrames(&vp) == FF_SUCCESS;

    std::vector<double> copies, totals, analysis, mains, delivers;
    for (int f = 0; f < frames + 2 && ok; ++f) {
        ffglex::ScopedFBOBinding fb(host.framebuffer);
        ffglex::ScopedViewport view(0, 0, w, h);
        // The floor: the input copied once over the whole output.
        glFinish();
        const Clock::time_point c0 = Clock::now();
        glUseProgram(copy.GetGLID());
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, input.texture);
        copy.Set("src", 0);
        quad.Draw();
        glBindTexture(GL_TEXTURE_2D, 0);
        glUseProgram(0);
        glFinish();
        const Clock::time_point c1 = Clock::now();

        FFGLTexture tex{static_cast<FFUInt32>(w), static_cast<FFUInt32>(h), static_cast<FFUInt32>(w),
                        static_cast<FFUInt32>(h), input.texture};
        FFGLTexture* inputs[1] = {&tex};
        FFGLProcessGL frame{1, inputs, host.framebuffer};
        ring.SetTime(f / 30.0);
        glFinish();
        const Clock::time_point start = Clock::now();
        ok = ring.ProcessOpenGL(&frame) == FF_SUCCESS;
        glFinish();
        const Clock::time_point end = Clock::now();
        if (f >= 2) {  // the first frames create the targets and compile the blit program
            copies.push_back(Ms(c0, c1));
            totals.push_back(Ms(start, end));
            analysis.push_back(Ms(start, ring.fieldsReady));
            mains.push_back(Ms(ring.mainStart, ring.mainEnd));
            delivers.push_back(Ms(ring.mainEnd, end));
        }
    }
    if (ok) {
        r.scale = ring.GetLastFrame().scale;
        r.rw = ring.GetLastFrame().renderSize.width;
        r.rh = ring.GetLastFrame().renderSize.height;
    }
    ring.DeInitGL();
    copy.FreeGLResources();
    quad.Release();
    host.Release();
    input.Release();
    if (!ok) return false;
    r.copy = Median(copies);
    r.frame = Median(totals);
    r.analysis = Median(analysis);
    r.main = Median(mains);
    r.deliver = Median(delivers);
    return true;
}

int RunRenderScaleBench(int argc, char** argv) {
    // Optional argument: measured frames per size (default 3).
    const int frames = argc > 0 ? std::max(1, std::atoi(argv[0])) : 3;
    std::printf(
        "   timing: glFinish + steady clock around the frame and at the driver's hooks, median of %d "
        "frames; Render_Scale = Auto\n",
        frames);
    std::printf("   %-10s %6s %-10s %9s %9s %7s %9s %9s %9s\n", "output", "scale", "main at", "copy ms",
                "frame ms", "/copy", "analysis", "main", "deliver");
    const long live = ffglex::GLObjects::LiveCount();
    double frame4k = 0.0, frame8k = 0.0;
    bool ok = true;
    for (auto [w, h] :
         {std::pair{1280, 720}, std::pair{1920, 1080}, std::pair{3840, 2160}, std::pair{7680, 4320}}) {
        Result r;
        if (!Measure(w, h, frames, r)) {
            std::printf("   %dx%d: could not run\n", w, h);
            ok = false;
            continue;
        }
        char out[24], at[24];
        std::snprintf(out, sizeof out, "%dx%d", w, h);
        std::snprintf(at, sizeof at, "%dx%d", r.rw, r.rh);
        std::printf("   %-10s %5.0f%% %-10s %9.2f %9.2f %7.2f %9.2f %9.2f %9.2f\n", out, r.scale * 100.0, at,
                    r.copy, r.frame, r.copy > 0 ? r.frame / r.copy : 0.0, r.analysis, r.main, r.deliver);
        std::fflush(stdout);
        if (w == 3840) frame4k = r.frame;
        if (w == 7680) frame8k = r.frame;
    }
    if (frame4k > 0 && frame8k > 0)
        std::printf("   frame 7680x4320 / frame 3840x2160: %.2f\n", frame8k / frame4k);
    if (ffglex::GLObjects::LiveCount() != live) std::printf("   warning: GL objects left behind\n");
    return ok ? 0 : 1;
}

const zelbench::Register kRegister("render scale: frame / plain copy, Auto", RunRenderScaleBench);

}  // namespace

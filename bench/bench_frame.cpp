// The whole frame against floors; "before" is the stored figures of the previous recorded run
// (bench/last-figures.txt), "after" this run.
//
// Printed per output size, for the synthetic performer and for a close-up (the figure three times
// as large, its body filling most of the frame), as medians of the measured frames:
//   frame / copy      one ring frame (input upload + ProcessOpenGL) over a plain full-screen copy of
//                     the input into the host framebuffer (input upload + one draw); at 320 x 180
//                     also over the copy at 1280 x 720, the size a host would show it at;
//   main / bare ring  the main pass over the ring's own picture alone: its source with its own
//                     main, compiled without the framework's wrapper (no inertia, relief, reveal,
//                     no vol3D), drawn once at the output size with the same uniforms and fields;
//   analysis / main   the passes before the main pass over the main pass, reveal off and on;
//   physics skipped   the share of the field the physics pass left out in the last frame (empty:
//                     no mask, luma or state within its reach; the zeros are written instead);
//   debris / main     measured by "debris passes / main pass" (bench_debris), which plants the
//                     pieces it needs.
// Then the one-off cost of the first frame after a feature is switched on for the first time over
// a steady frame, with programs started at GL initialisation and without.
//
// Timing method: glFinish + steady clock (llvmpipe's timer queries mostly measure command
// recording). The render scale is pinned to 1. Ratios are printed, never asserted.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchRegistry.h"
#include "bench/BenchSupport.h"
#include "effects/OMRA_Ryndel.h"
#include "effects/RyndelSource.h"
#include "ffgl/FFGLExtensions.h"
#include "framework/ProgramAssembly.h"
#include "framework/gpu/OffscreenPass.h"
#include "framework/gpu/RenderTarget.h"
#include "shaders/CommonLibrary.h"
#include "shaders/EffectWrapper.h"
#include "framework/gpu/OffscreenPass.h"
#include "framework/stages/DeliverStage.h"
#include "shaders/NanSafe.h"

namespace {

using zelbench::Clock;
using zelbench::Median;
using zelbench::Ms;
using zelbench::Performer;
using zelbench::TimedRing;

// The ring's source with its own main, the common library in front, nothing of the wrapper.
std::string BareRingText() {
    const fx::ProgramVariant none;
    std::string body = shaders::kCommonLibrary;
    body += effects::RyndelFragmentSource();
    return fx::VariantFeatureBlock(none) + shaders::kMainPreamble + shaders::kNanSafeBlock +
           fx::NanSafeRewrite(body);
}

struct Host {
    int w = 0, h = 0;
    framework::RenderTarget fb, input;
    std::vector<std::vector<unsigned char>> pictures;  // a few input pictures, cycled

    bool Create(int width, int height, float performerSize) {
        w = width;
        h = height;
        for (int f = 0; f < 4; ++f) pictures.push_back(Performer(w, h, f, performerSize));
        return fb.Create(w, h, GL_RGBA8) && input.Create(w, h, GL_RGBA8);
    }
    void Upload(int frame) {
        ffglex::Scoped2DTextureBinding bind(input.texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE,
                        pictures[static_cast<size_t>(frame) % pictures.size()].data());
    }
    void Release() {
        fb.Release();
        input.Release();
    }
};

struct PathTimes {
    double frame = 0.0, analysis = 0.0, main = 0.0;
    double physicsSkipped = 0.0;  // share of the last frame's field the physics pass left out
};

// The share of a coarse map's texels that say "skipped" (r = 1).
double MarkedShare(const framework::RenderTarget& map) {
    if (!map.Exists() || map.width <= 0 || map.height <= 0) return 0.0;
    std::vector<unsigned char> r(static_cast<size_t>(map.width) * map.height);
    {
        ffglex::Scoped2DTextureBinding bind(map.texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, r.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
    }
    return static_cast<double>(std::count(r.begin(), r.end(), static_cast<unsigned char>(255))) / r.size();
}

// Warm-up frames, then `frames` measured frames with the given reveal setting.
bool MeasureFrames(Host& host, bool reveal, int frames, PathTimes& out, double* bareRing) {
    TimedRing ring;
    const FFGLViewport vp{0, 0, static_cast<FFUInt32>(host.w), static_cast<FFUInt32>(host.h)};
    if (ring.InitForSteadyFrames(&vp) != FF_SUCCESS) return false;
    if (reveal) ring.GetParam(std::string("Motion_Mode"))->SetValue(1.0f);
    std::vector<double> frameMs, analysisMs, mainMs;
    bool ok = true;
    for (int f = 0; f < frames + 3 && ok; ++f) {
        ffglex::ScopedFBOBinding fb(host.fb.framebuffer);
        ffglex::ScopedViewport view(0, 0, host.w, host.h);
        glFinish();
        const Clock::time_point start = Clock::now();
        host.Upload(f);
        FFGLTexture tex{static_cast<FFUInt32>(host.w), static_cast<FFUInt32>(host.h),
                        static_cast<FFUInt32>(host.w), static_cast<FFUInt32>(host.h), host.input.texture};
        FFGLTexture* inputs[1] = {&tex};
        FFGLProcessGL frame{1, inputs, host.fb.framebuffer};
        ring.SetTime(f / 60.0);
        ok = ring.ProcessOpenGL(&frame) == FF_SUCCESS;
        glFinish();
        const Clock::time_point end = Clock::now();
        if (f >= 3) {
            frameMs.push_back(Ms(start, end));
            analysisMs.push_back(Ms(start, ring.fieldsReady));
            mainMs.push_back(Ms(ring.mainStart, ring.mainEnd));
        }
    }
    if (ok && bareRing) {
        // The ring's own picture, with the instance's last uniforms and fields.
        ffglex::FFGLShader bare;
        ok = bare.Compile(ring.GetVertexShaderText(), ring.BuildFragmentText(BareRingText()));
        std::vector<double> bareMs;
        for (int k = 0; ok && k < frames; ++k) {
            ffglex::ScopedFBOBinding fb(host.fb.framebuffer);
            ffglex::ScopedViewport view(0, 0, host.w, host.h);
            {
                ffglex::ScopedShaderBinding bind(bare.GetGLID());
                ring.Upload(bare);
            }
            framework::PassRecord pass;
            pass.program = &bare;
            pass.textures = {{0, "inputTexture", host.input.texture},
                             {1, "maskField", ring.Field().MaskPair().Newest().texture}};
            pass.uniforms = {
                framework::PassUniform::Vec2("maxUV", 1.0f, 1.0f),
                framework::PassUniform::Vec2("fieldTexel", 1.0f / ring.GetLastFrame().fieldSize.width,
                                             1.0f / ring.GetLastFrame().fieldSize.height)};
            glFinish();
            const Clock::time_point start = Clock::now();
            framework::FrameGL gl;
            gl.Begin(ring.Quad());
            ok = framework::RunPass(pass, gl);
            gl.End();
            glFinish();
            bareMs.push_back(Ms(start, Clock::now()));
        }
        bare.FreeGLResources();
        *bareRing = Median(bareMs);
    }
    if (ok) out.physicsSkipped = MarkedShare(ring.Physics().EmptyMap());
    ring.DeInitGL();
    if (!ok) return false;
    out.frame = Median(frameMs);
    out.analysis = Median(analysisMs);
    out.main = Median(mainMs);
    return true;
}

// Input upload + one full-screen copy of it into the host framebuffer.
bool MeasureCopy(Host& host, int frames, double& out) {
    ffglex::FFGLShader copy;
    ffglex::FFGLScreenQuad quad;
    bool ok = copy.Compile(framework::PassVertexText(), framework::DeliverStage::BlitText().c_str()) && quad.Initialise();
    std::vector<double> ms;
    for (int f = 0; ok && f < frames + 3; ++f) {
        ffglex::ScopedFBOBinding fb(host.fb.framebuffer);
        ffglex::ScopedViewport view(0, 0, host.w, host.h);
        glFinish();
        const Clock::time_point start = Clock::now();
        host.Upload(f);
        framework::PassRecord pass;
        pass.program = &copy;
        pass.textures = {{0, "src", host.input.texture}};
        framework::FrameGL gl;
        gl.Begin(quad);
        ok = framework::RunPass(pass, gl);
        gl.End();
        glFinish();
        if (f >= 3) ms.push_back(Ms(start, Clock::now()));
    }
    copy.FreeGLResources();
    quad.Release();
    out = Median(ms);
    return ok;
}

// A steady frame against the first frame after each feature is switched on for the first time
// ("Studio_3D", "Volume_3D", "Motion_Mode", then the debris material "Gas Fire"), with programs
// started at GL initialisation (background compilation, where the context offers it) and without
// (compiled inside the switching frame). Also GL initialisation's own time, and the compiles and
// links the frame calls waited for (the frame driver's count).
bool MeasureFirstSwitch(Host& host, bool background) {
    ffglex::ParallelCompile::ForceOff(!background);
    TimedRing ring;
    const FFGLViewport vp{0, 0, static_cast<FFUInt32>(host.w), static_cast<FFUInt32>(host.h)};
    glFinish();
    const Clock::time_point initStart = Clock::now();
    const bool initOk = ring.InitGL(&vp) == FF_SUCCESS;
    glFinish();
    const double initMs = Ms(initStart, Clock::now());
    ffglex::ParallelCompile::ForceOff(false);
    if (!initOk) return false;
    const bool started = ring.BackgroundCompile();
    auto frameMs = [&](int f) {
        ffglex::ScopedFBOBinding fb(host.fb.framebuffer);
        ffglex::ScopedViewport view(0, 0, host.w, host.h);
        host.Upload(f);
        FFGLTexture tex{static_cast<FFUInt32>(host.w), static_cast<FFUInt32>(host.h),
                        static_cast<FFUInt32>(host.w), static_cast<FFUInt32>(host.h), host.input.texture};
        FFGLTexture* inputs[1] = {&tex};
        FFGLProcessGL frame{1, inputs, host.fb.framebuffer};
        ring.SetTime(f / 60.0);
        glFinish();
        const Clock::time_point start = Clock::now();
        ring.ProcessOpenGL(&frame);
        glFinish();
        return Ms(start, Clock::now());
    };
    int f = 0;
    std::vector<double> steady;
    for (; f < 6; ++f) {
        const double ms = frameMs(f);
        if (f >= 3) steady.push_back(ms);
    }
    const long waitsBefore = ring.CompileWaits();
    std::string line;
    const struct {
        const char* label;
        const char* param;
        float value;
    } switches[] = {{"relief", "Studio_3D", 0.5f},
                    {"volume", "Volume_3D", 0.5f},
                    {"reveal", "Motion_Mode", 1.0f},
                    {"Gas Fire", "Material", 7.0f}};
    for (const auto& sw : switches) {
        ring.GetParam(std::string(sw.param))->SetValue(sw.value);
        const double first = frameMs(f++);
        const double next = frameMs(f++);
        char part[96];
        std::snprintf(part, sizeof part, "%s %.0f/%.0f; ", sw.label, first, next);
        line += part;
    }
    const long waits = ring.CompileWaits() - waitsBefore;
    ring.DeInitGL();
    std::printf("   first switch at %dx%d, %s: init %.0f ms; first/next frame ms: %ssteady %.0f ms; %ld compiles"
                " waited for in frames\n",
                host.w, host.h, started ? "programs started at init" : "compiled on first need", initMs,
                line.c_str(), Median(steady), waits);
    return true;
}

int RunFrameBench(int argc, char** argv) {
    const int frames = argc > 0 ? std::max(1, std::atoi(argv[0])) : 5;
    std::printf("   timing: glFinish + steady clock, median of %d frames after 3 warm-up frames\n", frames);
    const long live = ffglex::GLObjects::LiveCount();
    bool ok = true;
    // A 320 x 180 frame is also weighed against a copy at 1280 x 720, the size a host shows it at.
    double copy720 = 0.0;
    {
        Host big;
        ok = big.Create(1280, 720, 1.0f) && MeasureCopy(big, frames, copy720) && ok;
        big.Release();
    }
    for (auto [w, h] : {std::pair{320, 180}, std::pair{1280, 720}, std::pair{1920, 1080}}) {
        // The dancer in the middle of the stage, then a close-up whose body fills most of the frame.
        for (const bool closeUp : {false, true}) {
            Host host;
            if (!host.Create(w, h, closeUp ? 3.0f : 1.0f)) {
                host.Release();
                return 1;
            }
            double copy = 0.0, bare = 0.0;
            ok = MeasureCopy(host, frames, copy) && ok;
            std::printf("   %d x %d%s   copy %.2f ms\n", w, h, closeUp ? ", close-up" : "", copy);
            PathTimes off, on;
            const bool measured =
                MeasureFrames(host, false, frames, off, &bare) && MeasureFrames(host, true, frames, on, nullptr);
            ok = measured && ok;
            if (measured) {
                // Ratios against this run's own floors; the stored ones against that run's.
                const std::string size = std::to_string(w) + "x" + std::to_string(h) + (closeUp ? ".closeup" : "");
                struct Figure {
                    const char* key;
                    double value;
                };
                std::vector<Figure> figures = {
                    {"frame_ms", off.frame},
                    {"frame_over_copy", copy > 0 ? off.frame / copy : 0.0},
                    {"main_over_bare", bare > 0 ? off.main / bare : 0.0},
                    {"analysis_over_main_reveal_off", off.main > 0 ? off.analysis / off.main : 0.0},
                    {"analysis_over_main_reveal_on", on.main > 0 ? on.analysis / on.main : 0.0},
                    {"physics_share_skipped", off.physicsSkipped},
                };
                if (w < 1280) figures.push_back({"frame_over_copy_1280x720", copy720 > 0 ? off.frame / copy720 : 0.0});
                std::printf("   %-30s %8s %8s\n", "", "before", "after");
                for (const auto& f : figures) {
                    const std::string key = "frame." + size + "." + f.key;
                    std::printf("   %-30s %8s %8.2f\n", f.key, zelbench::StoredText(key).c_str(), f.value);
                    zelbench::Figures::Get().Record(key, f.value);
                }
                std::fflush(stdout);
            }
            // A/B: with background compilation first, then without.
            if (w >= 1280 && !closeUp) ok = MeasureFirstSwitch(host, true) && MeasureFirstSwitch(host, false) && ok;
            host.Release();
        }
    }
    if (ffglex::GLObjects::LiveCount() != live) std::printf("   warning: GL objects left behind\n");
    return ok ? 0 : 1;
}

const zelbench::Register kRegister("frame: before / after", RunFrameBench);

}  // namespace

// The debris passes' cost relative to the main pass, in real frames of the ring effect.
//
// Timing: glFinish + steady clock at the frame driver's hooks (llvmpipe's timer queries mostly
// measure command recording). main = OnBeforeMainDraw to OnAfterMainDraw (the effect program's
// draw into the capture); debris = OnAfterMainDraw to the return of the frame call (the
// simulation pass, the atlas pass, the binning and plain passes and the drawing pass; the empty
// blit slot is in it too).
//
// The drawing pass's cost depends on how many pieces are alive and how big they are, so before
// every frame the state textures are filled with 90 live pieces of the material (6 slots dead),
// spread over the frame at random depths, and the performer moves, so the simulation adds the
// pieces it tears off; "no live pieces" repeats it once per size with every slot dead and the
// performer standing still, so none is born either. "alive" is the count after the last frame, as
// the drawing pass saw it. One material per group by default: falling ("Solid"), rising
// ("Gas Fire"), emissive ("Sparks"); the argument "all" measures all ten. One warm-up frame, then
// the measured frames (default 1). Prints medians and ratios; asserts nothing. "split" prints only
// what the small passes cost on their own. "before" is the debris/main ratio stored by the
// previous recorded run (bench/last-figures.txt), "after" this run's.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchRegistry.h"
#include "bench/BenchSupport.h"
#include "effects/OMRA_Ryndel.h"
#include "ffgl/FFGLExtensions.h"
#include "framework/debris/DebrisSystem.h"
#include "framework/debris/Materials.h"
#include "framework/gpu/RenderTarget.h"

namespace {

using zelbench::Clock;
using zelbench::Median;
using zelbench::Ms;
using zelbench::Performer;
using zelbench::TimedRing;

// A fixed pseudo-random sequence, so every run plants the same pieces.
float Rand(unsigned& s) {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 16777216.0f;
}

// Writes `alive` live pieces of the material into the current state; the other slots are dead.
void Plant(const debris::DebrisSystem& d, int preset, int alive) {
    const auto& m = debris::Material(preset);
    std::vector<float> s[4];
    for (auto& v : s) v.assign(debris::kPieces * 4, 0.0f);
    unsigned seed = 12345u;
    for (int i = 0; i < alive && i < debris::kPieces; ++i) {
        float* s0 = &s[0][i * 4];
        float* s1 = &s[1][i * 4];
        float* s2 = &s[2][i * 4];
        float* s3 = &s[3][i * 4];
        s0[0] = 0.1f + 0.8f * Rand(seed);
        s0[1] = 0.1f + 0.8f * Rand(seed);
        s0[2] = (Rand(seed) - 0.5f) * 0.6f;
        s0[3] = (Rand(seed) - 0.5f) * 0.6f;
        s1[0] = 0.5f + 0.45f * Rand(seed);
        s1[1] = (m.mG >= 0.0f && m.mG < 0.5f) ? 0.08f : m.mG;
        s1[2] = Rand(seed) * 6.28f;
        s1[3] = (Rand(seed) - 0.5f) * m.mSpin;
        s2[0] = m.mSizeMin + (m.mSizeMax - m.mSizeMin) * Rand(seed);
        s2[1] = Rand(seed) * 97.0f;
        s2[2] = 0.0f;
        s2[3] = 1.0f;
        s3[0] = (Rand(seed) - 0.5f) * 1.0f;
        s3[2] = Rand(seed) * 3.0f;
    }
    for (int k = 0; k < 4; ++k) {
        ffglex::Scoped2DTextureBinding bind(d.CurrentState(k).texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, debris::kPieces, 1, GL_RGBA, GL_FLOAT, s[k].data());
    }
}

struct Result {
    double main = 0.0, debris = 0.0;
    int drawn = 0;  // live pieces after the last measured frame (planted + born in it)
};

int LivePieces(const debris::DebrisSystem& d) {
    std::vector<float> s1(debris::kPieces * 4);
    ffglex::Scoped2DTextureBinding bind(d.CurrentState(1).texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, s1.data());
    int n = 0;
    for (int i = 0; i < debris::kPieces; ++i) n += s1[i * 4] > 0.0f ? 1 : 0;
    return n;
}

// One warm-up frame (compiles, creates the targets), then `frames` measured ones with `alive`
// planted pieces. With none planted the performer stands still, so no piece is born either.
bool Measure(int w, int h, int preset, int alive, int frames, Result& out) {
    TimedRing ring;
    framework::RenderTarget host, input;
    bool ok = host.Create(w, h, GL_RGBA8) && input.Create(w, h, GL_RGBA8);
    const FFGLViewport vp{0, 0, static_cast<FFUInt32>(w), static_cast<FFUInt32>(h)};
    ok = ok && ring.InitForSteadyFrames(&vp) == FF_SUCCESS;
    if (ok) {
        ring.GetParam(std::string("Material"))->SetValue(debris::MaterialOption(preset));
        ring.GetParam(std::string("Debris"))->SetValue(1.0f);
    }
    std::vector<double> mainMs, debrisMs;
    for (int f = 0; f < frames + 1 && ok; ++f) {
        const auto pixels = Performer(w, h, alive > 0 ? f : 0);
        {
            ffglex::Scoped2DTextureBinding bind(input.texture);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        }
        if (ring.Deliver().Debris().TargetsExist()) Plant(ring.Deliver().Debris(), preset, alive);
        FFGLTexture tex{static_cast<FFUInt32>(w), static_cast<FFUInt32>(h), static_cast<FFUInt32>(w),
                        static_cast<FFUInt32>(h), input.texture};
        FFGLTexture* inputs[1] = {&tex};
        FFGLProcessGL frame{1, inputs, host.framebuffer};
        ring.SetTime(f / 60.0);
        ffglex::ScopedFBOBinding fb(host.framebuffer);
        ffglex::ScopedViewport view(0, 0, w, h);
        glFinish();
        ok = ring.ProcessOpenGL(&frame) == FF_SUCCESS;
        glFinish();
        const Clock::time_point end = Clock::now();
        if (f >= 1) {
            mainMs.push_back(Ms(ring.mainStart, ring.mainEnd));
            debrisMs.push_back(Ms(ring.mainEnd, end));
        }
    }
    ok = ok && ring.GetLastFrame().destination == FXBase::Destination::DebrisCapture;
    const int drawn = ok ? LivePieces(ring.Deliver().Debris()) : 0;
    ring.DeInitGL();
    host.Release();
    input.Release();
    out = {Median(mainMs), Median(debrisMs), drawn};
    return ok;
}

int RunDebrisBench(int argc, char** argv) {
    int frames = 1;
    bool all = false, splitOnly = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "all") == 0)
            all = true;
        else if (std::strcmp(argv[i], "split") == 0)
            splitOnly = true;
        else
            frames = std::max(1, std::atoi(argv[i]));
    }
    struct Group {
        const char* group;
        int preset;
    };
    std::vector<Group> groups = {{"falling", debris::MaterialIndex("Solid")},
                                 {"rising", debris::MaterialIndex("Gas Fire")},
                                 {"emissive", debris::MaterialIndex("Sparks")}};
    if (all) {
        groups.clear();
        for (int p = 0; p < debris::kMaterialCount; ++p) {
            const auto& m = debris::Material(p);
            groups.push_back({m.mAdditive >= 1.0f ? "emissive" : (m.mG < 0.0f ? "rising" : "falling"), p});
        }
    }
    std::printf("   timing: glFinish + steady clock at the driver's hooks, median of %d frames\n", frames);
    std::printf(
        "   debris = simulation + atlas + binning + plain + drawing pass; "
        "90 of 96 slots planted\n");
    const long live = ffglex::GLObjects::LiveCount();
    bool ok = true;
    // The simulation and atlas passes do not depend on the output size; at 16 x 16 the drawing
    // pass has next to nothing to do, so this is what the small passes cost on their own.
    for (const Group& g : groups) {
        Result tiny;
        if (!Measure(16, 16, g.preset, 90, std::max(frames, 3), tiny)) {
            ok = false;
            continue;
        }
        std::printf("     16 x 16   %-8s %-10s simulation + atlas (+ drawing 256 pixels) %7.2f ms\n", g.group,
                    debris::Material(g.preset).name, tiny.debris);
    }
    if (splitOnly) return ok ? 0 : 1;
    const auto line = [&](int w, int h, const char* what, int preset, int alive) {
        Result r;
        if (!Measure(w, h, preset, alive, frames, r)) {
            ok = false;
            return;
        }
        const double ratio = r.main > 0 ? r.debris / r.main : 0.0;
        std::string key = "debris." + std::to_string(w) + "x" + std::to_string(h) + "." + what;
        for (char& c : key)
            if (c == ' ') c = '_';
        std::printf(
            "   %4d x %-4d %-19s alive %2d  main %8.2f ms  debris %8.2f ms  debris/main before %6s  after "
            "%6.2f\n",
            w, h, what, r.drawn, r.main, r.debris, zelbench::StoredText(key).c_str(), ratio);
        zelbench::Figures::Get().Record(key, ratio);
        std::fflush(stdout);
    };
    for (auto [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        line(w, h, "no live pieces", groups.front().preset, 0);
        for (const Group& g : groups) {
            const std::string what = std::string(g.group) + " " + debris::Material(g.preset).name;
            line(w, h, what.c_str(), g.preset, 90);
        }
    }
    if (ffglex::GLObjects::LiveCount() != live) std::printf("   warning: GL objects left behind\n");
    return ok ? 0 : 1;
}

const zelbench::Register kRegister("debris passes / main pass", RunDebrisBench);

}  // namespace

// What it costs a pass to leave out work where its inputs already fix the answer, in each form a
// fragment program can say "not here": the work is the wrapper's nine bilinear taps of the spring
// displacement (RGBA16F field, 480 x 270) drawn at 1280 x 720, and the pixels that need it are the
// left `share` of the target. Every form is timed against the same taps taken everywhere, so a
// ratio below 1 is a saving and a ratio above 1 a loss. Forms:
//   if        the taps in an `if` on the pixel's own condition
//   loop      a loop whose trip count is 0 or 1 by that condition
//   discard   pixels outside the share discarded before the taps (the rest of the picture would need
//             a second, cheap draw; not timed here)
//   depth     an early depth test fails outside the share (the depth buffer written beforehand)
//   scissor   the draw itself limited to the share's rectangle
// The floor: a one-tap copy of the same size, over the taps everywhere. Timing: glFinish + steady
// clock around each draw, median of the runs; prints ratios, asserts nothing. What it showed on Mesa 22.3's llvmpipe is in the README ("Benchmarks").
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchRegistry.h"
#include "bench/BenchSupport.h"
#include "ffgl/FFGLExtensions.h"
#include "tests/support/PassHarness.h"

namespace {

using zeltest::MakeImage;
using zeltest::PassRunner;
using zeltest::TestTarget;

enum Form { kStraight, kIf, kLoop, kDiscard, kDepth, kScissor, kFormCount };
const char* const kFormNames[kFormCount] = {"straight", "if", "loop", "discard", "depth", "scissor"};

std::string FormText(Form form) {
    std::string text = "#version 410 core\n#define FORM " + std::to_string(static_cast<int>(form)) + "\n";
    text += R"(in vec2 uv;
out vec4 fragColor;
uniform sampler2D physField;
uniform float share;
vec2 taps(vec2 uv0)
{
    vec2 acc = vec2(0.0);
    float wsum = 0.0;
    for (int k = 0; k < 9; k++) {
        float an = 2.39996 * float(k);
        float rr = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
        vec2 o = vec2(cos(an) * rr * 0.5625, sin(an) * rr);
        float wt = k == 0 ? 2.0 : 1.0;
        acc += wt * texture(physField, clamp(uv0 + o, 0.0, 1.0)).ba;
        wsum += wt;
    }
    return acc / wsum;
}
void main()
{
    bool needed = uv.x < share;
    vec2 d = vec2(0.0);
#if FORM == 1
    if (needed) d = taps(uv);
#elif FORM == 2
    for (int once = needed ? 0 : 1; once < 1; ++once) d = taps(uv);
#elif FORM == 3
    if (!needed) discard;
    d = taps(uv);
#else
    d = taps(uv);
#endif
    fragColor = vec4(d * 10.0 + 0.5, 0.0, 1.0);
}
)";
    return text;
}

int RunSkipForms(int argc, char** argv) {
    const int runs = argc > 0 ? std::max(1, std::atoi(argv[0])) : 7;
    constexpr int W = 1280, H = 720, FW = 480, FH = 270;
    TestTarget field, out;
    const auto displacement = MakeImage(FW, FH, [](int x, int y, float* o) {
        o[0] = o[1] = 0.0f;
        o[2] = 0.01f * std::sin(x * 0.05f);
        o[3] = 0.01f * std::cos(y * 0.07f);
    });
    bool ok = field.Create(FW, FH, GL_RGBA16F, displacement.data()) && out.Create(W, H, GL_RGBA8);
    PassRunner programs[kFormCount], copy;
    ok = ok && copy.Compile("#version 410 core\nin vec2 uv;\nout vec4 fragColor;\nuniform sampler2D physField;\n"
                            "void main() { fragColor = texture(physField, uv); }\n");
    for (int f = 0; f < kFormCount && ok; ++f) {
        ok = programs[f].Compile(FormText(static_cast<Form>(f)).c_str());
        if (!ok) std::printf("   %s: %s\n", kFormNames[f], programs[f].Error().c_str());
    }
    GLuint depth = ok ? ffglex::GLObjects::GenTexture() : 0;
    ok = ok && depth != 0;
    if (ok) {
        glBindTexture(GL_TEXTURE_2D, depth);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, W, H, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    if (!ok) {
        std::printf("   could not set up the skip-forms bench\n");
    } else {
        const double straight =
            zelbench::TimeDrawMedian(runs, [&] { programs[kStraight].Run(out, {{"physField", field.texture}}, {}); });
        const double floor = zelbench::TimeDrawMedian(runs, [&] { copy.Run(out, {{"physField", field.texture}}, {}); });
        std::printf("   nine inertia taps at %d x %d: %.2f ms, a one-tap copy %.2f ms (%.2f of the taps)\n", W, H,
                    straight, floor, straight > 0 ? floor / straight : 0.0);
        std::printf("   each form's time over the taps taken everywhere\n");
        std::printf("   %-10s", "share");
        for (int f = 0; f < kFormCount; ++f) std::printf(" %8s", kFormNames[f]);
        std::printf("\n");
        for (const float share : {0.0f, 0.25f, 0.5f, 1.0f}) {
            const auto draw = [&](Form form) {
                programs[form].Run(out, {{"physField", field.texture}}, {PassRunner::F("share", share)});
            };
            double ms[kFormCount] = {};
            for (int f = 0; f < kFormCount; ++f) {
                const Form form = static_cast<Form>(f);
                if (form == kDepth) {
                    // Stored depth 0 where the work is needed, 1 elsewhere; the pass's quad lies at
                    // depth 0.5 and GL_GREATER lets it through only where 0.5 > the stored depth.
                    glBindFramebuffer(GL_FRAMEBUFFER, out.framebuffer);
                    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
                    glClearDepth(1.0);
                    glClear(GL_DEPTH_BUFFER_BIT);
                    const int split = static_cast<int>(std::lround(share * W));
                    if (split > 0) {
                        glEnable(GL_SCISSOR_TEST);
                        glScissor(0, 0, split, H);
                        glClearDepth(0.0);
                        glClear(GL_DEPTH_BUFFER_BIT);
                        glDisable(GL_SCISSOR_TEST);
                        glClearDepth(1.0);
                    }
                    glBindFramebuffer(GL_FRAMEBUFFER, 0);
                    glEnable(GL_DEPTH_TEST);
                    glDepthFunc(GL_GREATER);
                    glDepthMask(GL_FALSE);
                    ms[f] = zelbench::TimeDrawMedian(runs, [&] { draw(kStraight); });
                    glDepthMask(GL_TRUE);
                    glDepthFunc(GL_LESS);
                    glDisable(GL_DEPTH_TEST);
                    glBindFramebuffer(GL_FRAMEBUFFER, out.framebuffer);
                    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
                    glBindFramebuffer(GL_FRAMEBUFFER, 0);
                } else if (form == kScissor) {
                    glEnable(GL_SCISSOR_TEST);
                    glScissor(0, 0, static_cast<int>(std::lround(share * W)), H);
                    ms[f] = zelbench::TimeDrawMedian(runs, [&] { draw(kStraight); });
                    glDisable(GL_SCISSOR_TEST);
                } else {
                    ms[f] = zelbench::TimeDrawMedian(runs, [&] { draw(form); });
                }
            }
            std::printf("   %-10.2f", share);
            for (int f = 0; f < kFormCount; ++f) std::printf(" %8.2f", ms[kStraight] > 0 ? ms[f] / ms[kStraight] : 0.0);
            std::printf("\n");
        }
    }
    ffglex::GLObjects::DeleteTexture(depth);
    for (PassRunner& p : programs) p.Release();
    copy.Release();
    field.Release();
    out.Release();
    return ok ? 0 : 1;
}

zelbench::Register reg("skip forms", RunSkipForms);

}  // namespace

// The analysis passes inside real frames of an FXBase effect: warm-up after a field-size change
// and after stabilisation starts, the frame interval, the wrapper's inertia displacement and its
// pre-pass path, and motion reveal over a still picture.
#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/math/AnalysisMath.h"
#include "framework/Params.h"
#include "tests/support/FrameHarness.h"
#include "tests/support/GLTestContext.h"

using zeltest::FrameHarness;
using zeltest::MakeImage;
using zeltest::ReadTarget;
using framework::Name;
using framework::Param;

namespace {

// Writes the wrapper's displacement of the sampling position (fxUV - fxUV0, in input uv).
const char* kDisplacementSource = "void main()\n{\n    fragColor = vec4(i_uv - fxUV0, 0.0, 1.0);\n}\n";
// An opaque magenta everywhere: wherever reveal shows the effect, it is unmistakable.
const char* kMagentaSource = "void main()\n{\n    fragColor = vec4(1.0, 0.0, 1.0, 1.0);\n}\n";

float MaxAbsDiff(const std::vector<float>& a, const std::vector<float>& b, int channel) {
    float m = 0.0f;
    for (size_t i = channel; i < a.size(); i += 4) m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

// An opaque-ish disc, round on screen, premultiplied; centre (cx, cy) in uv, radius r of the height.
std::vector<float> Disc(int w, int h, int hwW, int hwH, float cx, float cy, float r, float alpha = 1.0f) {
    return MakeImage(hwW, hwH, [&](int x, int y, float* o) {
        float a = 0.0f;
        if (x < w && y < h) {
            const float dx = ((x + 0.5f) / w - cx) * w, dy = ((y + 0.5f) / h - cy) * h;
            a = alpha * std::clamp(0.5f + r * h - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
        }
        o[0] = 0.8f * a;
        o[1] = 0.5f * a;
        o[2] = 0.3f * a;
        o[3] = a;
    });
}

class FrameAnalysis : public ::testing::Test {
protected:
    void SetUp() override {
        ZEL_REQUIRE_GL();
        live_ = ffglex::GLObjects::LiveCount();
    }
    void TearDown() override {
        for (FrameHarness& h : harness_) h.Release();
        EXPECT_EQ(ffglex::GLObjects::LiveCount(), live_) << "frames leaked GL objects";
        ZEL_EXPECT_NO_GL_ERROR("frame analysis");
    }
    long live_ = 0;
    FrameHarness harness_[2];
};

TEST_F(FrameAnalysis, TemporalPassesRunUnblendedAfterFieldSizeChangeAndStabilisationStart) {
    FrameHarness& h = harness_[0];
    ASSERT_TRUE(h.Create(kMagentaSource, 32, 18, 32, 18, 40, 20));
    // Wide stored viewports keep the field small: 480 x 120, then 480 x 160.
    ASSERT_TRUE(h.InitGL(64, 16));
    auto& fx = h.Effect();
    fx.SetParam(Name(Param::EdgeSmooth), 0.8f);
    // A uniform performer whose alpha flickers by 0.04: steadied when blended, copied when not.
    auto input = [&](int frame) {
        const float a = (frame % 2) ? 0.54f : 0.5f;
        return MakeImage(40, 20, [a](int, int, float* o) {
            o[0] = o[1] = o[2] = 0.6f * a;
            o[3] = a;
        });
    };
    struct Expect {
        const char* what;
        int fieldBlend;  // 1 blended, 0 unblended, -1 not checked
        int stabBlend;   // 1 blended, 0 unblended, -1 stabilisation does not run
    };
    // Steps: 0 frame, 1 resize to portrait before the frame, 2 Edge_Smooth off, 3 back on.
    struct Step {
        int action;
        Expect expect;
    };
    const Step steps[] = {
        {0, {"first frame", 0, 0}},
        {0, {"second frame", 0, 0}},
        {0, {"third frame", 1, 1}},
        {0, {"fourth frame", 1, 1}},
        {1, {"new field height", 0, 1}},
        {0, {"second after resize", 0, 1}},
        {0, {"third after resize", 1, 1}},
        {2, {"smoothing off", -1, -1}},
        {3, {"stabilisation restarts", 1, 0}},
        {0, {"second after restart", 1, 0}},
        {0, {"third after restart", 1, 1}},
    };
    int frame = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.expect.what);
        if (s.action == 1) {
            ASSERT_EQ(h.Resize(48, 16), FF_SUCCESS);
        }
        if (s.action == 2) fx.SetParam(Name(Param::EdgeSmooth), 0.0f);
        if (s.action == 3) fx.SetParam(Name(Param::EdgeSmooth), 0.8f);
        const auto in = input(frame++);
        h.UploadInput(in);
        ASSERT_EQ(h.Frame(), FF_SUCCESS);
        EXPECT_EQ(fx.GetLastFrame().fieldSize.height, frame > 4 ? 160 : 120);
        EXPECT_FLOAT_EQ(fx.Physics().Interval().Value(), 1.0f / 60.0f) << "no host time: 1/60";

        if (s.expect.fieldBlend >= 0) {
            const float d = MaxAbsDiff(ReadTarget(fx.Field().MaskPair().Newest()), ReadTarget(fx.Field().RawField()), 0);
            if (s.expect.fieldBlend) {
                EXPECT_GT(d, 1e-3f) << "mask field should be blended with the previous one";
            } else {
                EXPECT_LT(d, 1e-4f) << "mask field should be this frame's, unblended";
            }
        }
        EXPECT_EQ(fx.GetLastFrame().stabilised, s.expect.stabBlend >= 0);
        if (s.expect.stabBlend >= 0) {
            const auto stab = ReadTarget(fx.Input().StabPair().Newest());
            ASSERT_EQ(stab.size(), in.size());
            float d = 0.0f;
            for (size_t i = 3; i < in.size(); i += 4)
                d = std::max(d, std::fabs(stab[i] - std::round(in[i] * 255) / 255));
            if (s.expect.stabBlend) {
                EXPECT_GT(d, 1.5f / 255.0f) << "stabilised alpha should be steadied";
            } else {
                EXPECT_LT(d, 0.5f / 255.0f) << "stabilised input should be this frame's input";
            }
        }
    }
}

TEST_F(FrameAnalysis, FrameIntervalFollowsHostTimeWithinClamp) {
    FrameHarness& h = harness_[0];
    ASSERT_TRUE(h.Create(kMagentaSource, 16, 16, 16, 16, 16, 16));
    ASSERT_TRUE(h.InitGL(64, 16));
    h.UploadInput(Disc(16, 16, 16, 16, 0.5f, 0.5f, 0.3f));
    struct Case {
        double time;
        bool resize;  // new stored aspect before the frame: targets re-created, interval restarts
        float dt;
    };
    const Case cases[] = {
        {5.0, false, 1.0f / 60.0f},    {5.02, false, 0.02f},       {6.02, false, 1.0f / 15.0f},
        {6.021, false, 1.0f / 240.0f}, {6.0, false, 1.0f / 60.0f}, {6.05, true, 1.0f / 60.0f},
        {6.1, false, 0.05f},
    };
    for (const Case& c : cases) {
        if (c.resize) {
            ASSERT_EQ(h.Resize(80, 16), FF_SUCCESS);
        }
        h.Effect().SetTime(c.time);
        ASSERT_EQ(h.Frame(), FF_SUCCESS);
        EXPECT_NEAR(h.Effect().Physics().Interval().Value(), c.dt, 1e-6f) << "at host time " << c.time;
    }
}

TEST_F(FrameAnalysis, WrapperDisplacementIsBoundedByInertiaAndZeroAtRest) {
    FrameHarness& h = harness_[0];
    const int W = 96, H = 24;  // field 480 x 120
    ASSERT_TRUE(h.Create(kDisplacementSource, W, H, W, H, W, H));
    ASSERT_TRUE(h.InitGL(W, H));
    h.Effect().SetParam(Name(Param::Inertia), 2.0f);  // the largest "Inertia"
    const float limit = 0.02f * 2.0f;
    float cx = 0.3f, largest = 0.0f;
    for (int f = 0; f < 14; ++f) {
        if (f >= 4 && f < 10) cx += 0.02f;  // 1.2 picture widths per second, then a sudden stop
        h.UploadInput(Disc(W, H, W, H, cx, 0.5f, 0.4f));
        ASSERT_EQ(h.Frame(), FF_SUCCESS);
        ASSERT_FALSE(h.Effect().GetLastFrame().inertiaPrePass);
        const auto px = h.ReadOutput();
        float m = 0.0f;
        for (size_t i = 0; i < px.size(); i += 4) m = std::max(m, std::hypot(px[i], px[i + 1]));
        ASSERT_LE(m, limit + 1e-5f) << "frame " << f;
        if (f < 4) {
            ASSERT_EQ(m, 0.0f) << "a body at rest displaces nothing, frame " << f;
        }
        largest = std::max(largest, m);
    }
    EXPECT_GT(largest, 0.5f * limit) << "the moving body should displace the effect";
}

TEST_F(FrameAnalysis, InertiaPrePassFlagFollowsRenderPixelCount) {
    FrameHarness& h = harness_[0];
    ASSERT_TRUE(h.Create(kDisplacementSource, 8, 8, 16, 16, 16, 16));
    ASSERT_TRUE(h.InitGL(64, 16));
    h.UploadInput(Disc(16, 16, 16, 16, 0.5f, 0.5f, 0.3f));
    struct Case {
        int w, h;
        bool prePass;
    };
    // Tiny framebuffer, big viewport: only the framebuffer's pixels are drawn.
    const Case cases[] = {{2000, 2000, false}, {2001, 2000, true}, {2560, 1440, false}, {2560, 1600, true}};
    for (const Case& c : cases) {
        ASSERT_EQ(h.Frame(0, 0, c.w, c.h), FF_SUCCESS);
        EXPECT_EQ(h.Effect().GetLastFrame().inertiaPrePass, c.prePass) << c.w << "x" << c.h;
        EXPECT_EQ(h.Effect().GetLastFrame().renderSize.width, c.w);
    }
}

// Bilinear fetch with clamp-to-edge, as the sampler of a render target does it.
float Bilinear(const std::vector<float>& px, int w, int h, int ch, float u, float v) {
    const float x = u * w - 0.5f, y = v * h - 0.5f;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    auto T = [&](int xi, int yi) {
        return px[(std::clamp(yi, 0, h - 1) * w + std::clamp(xi, 0, w - 1)) * 4 + ch];
    };
    return (T(x0, y0) * (1 - fx) + T(x0 + 1, y0) * fx) * (1 - fy) +
           (T(x0, y0 + 1) * (1 - fx) + T(x0 + 1, y0 + 1) * fx) * fy;
}

TEST_F(FrameAnalysis, PrePassAndPerPixelPathsGiveTheSameDisplacement) {
    // Stored viewport 4000 x 1000 (field 480 x 120). Instance 0 renders at 4000 x 1000 (exactly
    // 4,000,000 pixels: per-pixel low-pass), instance 1 at 4001 x 1000 (pre-pass). A 64 x 64
    // framebuffer sits under the middle of the picture through a negative viewport origin.
    const int fb = 64, inW = 400, inH = 100;
    const int vx[2] = {-1968, -1968}, vw[2] = {4000, 4001};
    for (FrameHarness& h : harness_) {
        ASSERT_TRUE(h.Create(kDisplacementSource, fb, fb, inW, inH, inW, inH));
        ASSERT_TRUE(h.InitGL(4000, 1000));
        h.Effect().SetParam(Name(Param::Inertia), 1.0f);
    }
    float cx = 0.44f;
    for (int f = 0; f < 9; ++f) {
        cx += 0.004f;  // 0.24 picture widths per second across the framebuffer's window
        for (int k = 0; k < 2; ++k) {
            harness_[k].UploadInput(Disc(inW, inH, inW, inH, cx, 0.5f, 0.3f));
            harness_[k].Effect().SetTime(f / 60.0);
            ASSERT_EQ(harness_[k].Frame(vx[k], -468, vw[k], 1000), FF_SUCCESS);
        }
    }
    ASSERT_FALSE(harness_[0].Effect().GetLastFrame().inertiaPrePass);
    ASSERT_TRUE(harness_[1].Effect().GetLastFrame().inertiaPrePass);

    // The pre-pass target holds the wrapper's nine-tap sum of this frame's physics field.
    const auto& physics = harness_[1].Effect().Physics();
    const auto phys = ReadTarget(physics.PhysPair().Newest());
    const auto low = ReadTarget(physics.InertiaTarget());
    const int W = physics.InertiaTarget().width, Hf = physics.InertiaTarget().height;
    ASSERT_EQ(W, 480);
    ASSERT_EQ(Hf, 120);
    const float aspYX = 1000.0f / 4001.0f;
    float worstLow = 0.0f, largestLow = 0.0f;
    for (int y = 0; y < Hf; ++y) {
        for (int x = 0; x < W; ++x) {
            float sx = 0, sy = 0;
            for (int k = 0; k <= 8; ++k) {
                const float an = 2.39996f * k, rr = k == 0 ? 0.0f : 0.04f * std::sqrt(k / 8.0f);
                const float wgt = k == 0 ? 2.0f : 1.0f;
                const float u = (x + 0.5f) / W + std::cos(an) * rr * aspYX,
                            v = (y + 0.5f) / Hf + std::sin(an) * rr;
                sx += wgt * Bilinear(phys, W, Hf, 2, u, v);
                sy += wgt * Bilinear(phys, W, Hf, 3, u, v);
            }
            const float* p = &low[(y * W + x) * 4];
            worstLow = std::max({worstLow, std::fabs(p[0] - sx / 10), std::fabs(p[1] - sy / 10)});
            largestLow = std::max(largestLow, std::hypot(p[0], p[1]));
        }
    }
    EXPECT_LT(worstLow, 1e-4f);
    EXPECT_GT(largestLow, 0.003f) << "the test needs a displacement above the dead zone";

    // And the effect sees (nearly) the same displacement either way.
    const auto a = harness_[0].ReadOutput(), b = harness_[1].ReadOutput();
    float largest = 0.0f, worst = 0.0f;
    for (size_t i = 0; i < a.size(); i += 4) {
        largest = std::max(largest, std::hypot(a[i], a[i + 1]));
        worst = std::max(worst, std::hypot(a[i] - b[i], a[i + 1] - b[i + 1]));
    }
    double meanA = 0, meanD = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        meanA += std::hypot(a[i], a[i + 1]);
        meanD += std::hypot(a[i] - b[i], a[i + 1] - b[i + 1]);
    }
    EXPECT_GT(largest, 0.002f) << "the window should see a displacement";
    // Not bit-equal: the pre-pass evaluates the sum at field texel centres and the sampler
    // interpolates between them (one field texel spans about eight pixels here), and the dead
    // zone's smoothstep steepens small differences. Equal on average, close everywhere.
    EXPECT_LT(meanD, 0.1 * meanA);
    EXPECT_LT(worst, 0.25f * largest);
}

TEST_F(FrameAnalysis, MotionRevealOverAStillPictureShowsTheUntouchedInputFromTheFirstFrame) {
    const int W = 24, H = 16;
    // Leave freed texture memory full of ones, so history targets that are not cleared on
    // allocation would start with a bright trail.
    for (int k = 0; k < 8; ++k) {
        zeltest::TestTarget junk;
        const std::vector<float> ones(W * H * 4, 1.0f);
        ASSERT_TRUE(junk.Create(W, H, GL_RGBA8, ones.data()));
        junk.Release();
    }
    FrameHarness& h = harness_[0];
    ASSERT_TRUE(h.Create(kMagentaSource, W, H, W, H, W, H));
    ASSERT_TRUE(h.InitGL(4 * W, H));  // a small field; the picture is what matters here
    auto& fx = h.Effect();
    fx.SetParam(Name(Param::MotionMode), 1.0f);
    fx.SetParam(Name(Param::Motion), 1.0f);
    const auto picture = MakeImage(W, H, [&](int x, int y, float* o) {
        const float a = x < W / 2 ? 1.0f : 0.6f;
        o[0] = a * (0.1f + 0.03f * x);
        o[1] = a * (0.2f + 0.04f * y);
        o[2] = a * 0.3f;
        o[3] = a;
    });
    h.UploadInput(picture);
    for (int f = 0; f < 4; ++f) {
        ASSERT_EQ(h.Frame(), FF_SUCCESS);
        ASSERT_TRUE(fx.GetLastFrame().revealPass) << "frame " << f;
        const auto out = h.ReadOutput();
        float worst = 0.0f;
        for (size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, std::fabs(out[i] - std::round(picture[i] * 255) / 255));
        EXPECT_LT(worst, 2.5f / 255.0f) << "frame " << f << ": the effect leaks where nothing moves";
        if (f == 0) {
            // The history target the first run did not write is still as allocated: empty in
            // both channels it holds (history r, raw answer g).
            const auto& pair = fx.Input().RevealPair();
            const auto untouched = ReadTarget(pair.Other());
            float brightest = 0.0f;
            for (size_t i = 0; i < untouched.size(); i += 4)
                brightest = std::max({brightest, untouched[i], untouched[i + 1]});
            EXPECT_EQ(brightest, 0.0f);
        }
    }
}

TEST_F(FrameAnalysis, MotionRevealSwitchedBackOnOverAStillPictureStartsFromAnEmptyHistory) {
    const int W = 24, H = 16;
    FrameHarness& h = harness_[0];
    ASSERT_TRUE(h.Create(kMagentaSource, W, H, W, H, W, H));
    ASSERT_TRUE(h.InitGL(4 * W, H));
    auto& fx = h.Effect();
    fx.SetParam(Name(Param::Motion), 1.0f);
    // Opaque grey with a white square: colour-only changes, so the stabilised input is the input.
    auto picture = [&](int squareX) {
        return MakeImage(W, H, [&](int x, int y, float* o) {
            const bool in = x >= squareX && x < squareX + 6 && y >= 5 && y < 11;
            o[0] = o[1] = o[2] = in ? 1.0f : 0.2f;
            o[3] = 1.0f;
        });
    };
    // Reveal on while the square moves: a trail builds up in the history.
    fx.SetParam(Name(Param::MotionMode), 1.0f);
    for (int f = 0; f < 6; ++f) {
        h.UploadInput(picture(2 + 3 * f));
        ASSERT_EQ(h.Frame(), FF_SUCCESS);
    }
    const auto trail = ReadTarget(fx.Input().RevealPair().Newest());
    ASSERT_GT(*std::max_element(trail.begin(), trail.end()), 0.5f)
        << "the moving square should leave a trail";
    // Reveal off for a frame; the picture stands still from now on.
    fx.SetParam(Name(Param::MotionMode), 0.0f);
    ASSERT_EQ(h.Frame(), FF_SUCCESS);
    ASSERT_FALSE(fx.GetLastFrame().revealPass);
    // Reveal back on over the still picture: only the untouched input may show.
    fx.SetParam(Name(Param::MotionMode), 1.0f);
    for (int f = 0; f < 3; ++f) {
        ASSERT_EQ(h.Frame(), FF_SUCCESS);
        ASSERT_TRUE(fx.GetLastFrame().revealPass);
        const auto out = h.ReadOutput();
        const auto working = ReadTarget(fx.Input().StabPair().Newest());
        ASSERT_EQ(out.size(), working.size());
        EXPECT_LT(MaxAbsDiff(out, working, 1), 1.0f / 255.0f)
            << "frame " << f << " after reveal restarts: old trail shows";
    }
}

}  // namespace

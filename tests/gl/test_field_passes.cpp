// The mask field stage and the two stabilisers, run on tiny targets with known inputs.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "framework/stages/FieldStage.h"
#include "framework/stages/InputStage.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/PassHarness.h"

using zeltest::MakeImage;
using zeltest::PassRunner;
using zeltest::TestTarget;

namespace {

float Luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// The input is 2x the field in each direction inside a larger hardware texture, so each field
// texel's four taps (+-1/4 field texel) land exactly on the centres of its 2x2 input block.
// Texels outside the valid picture are opaque white: a pass ignoring maxUV would read them.
constexpr int kFieldW = 8, kFieldH = 6;
constexpr int kInW = 2 * kFieldW, kInH = 2 * kFieldH;
constexpr int kHwW = 20, kHwH = 16;

struct Straight {
    float r, g, b, a;
};

class MaskFieldPasses : public ::testing::Test {
protected:
    void SetUp() override {
        ZEL_REQUIRE_GL();
        live_ = ffglex::GLObjects::LiveCount();
        ASSERT_TRUE(rig_.Create({kFieldW, kFieldH}));
        ASSERT_TRUE(stage_.Init()) << "the field stage's programs compile";
        ASSERT_TRUE(stage_.Allocate({kFieldW, kFieldH}));
        ASSERT_TRUE(input_.Create(kHwW, kHwH, GL_RGBA32F));
    }
    void TearDown() override {
        stage_.Release();
        rig_.Release();
        input_.Release();
        EXPECT_EQ(ffglex::GLObjects::LiveCount(), live_) << "pass test leaked GL objects";
        ZEL_EXPECT_NO_GL_ERROR("mask field passes");
    }

    // blockColour(fx, fy, sub) gives the straight colour of input texel `sub` (0..3) of the 2x2
    // block under field texel (fx, fy); stored premultiplied.
    template <typename Fn>
    void UploadBlocks(Fn blockColour) {
        auto px = MakeImage(kHwW, kHwH, [&](int x, int y, float* o) {
            if (x >= kInW || y >= kInH) {
                o[0] = o[1] = o[2] = o[3] = 1.0f;
                return;
            }
            const Straight s = blockColour(x / 2, y / 2, (x & 1) + 2 * (y & 1));
            o[0] = s.r * s.a;
            o[1] = s.g * s.a;
            o[2] = s.b * s.a;
            o[3] = s.a;
        });
        input_.Upload(px.data());
    }

    std::vector<float> Downsample(float maskMode, float lumaKey) {
        framework::FrameContext& fc = rig_.Frame();
        fc.workingInput = input_.texture;
        fc.maxU = float(kInW) / kHwW;
        fc.maxV = float(kInH) / kHwH;
        fc.maskMode = maskMode;
        fc.params.Set(framework::Param::LumaKey, lumaKey);
        rig_.Run([&](const framework::FrameContext& f) { stage_.Downsample(f); });
        return zeltest::ReadTarget(stage_.RawField());
    }

    std::vector<float> Blur() {
        rig_.Run([&](const framework::FrameContext& f) { stage_.Blur(f); });
        return zeltest::ReadTarget(stage_.RawField());
    }

    long live_ = 0;
    static const float* At(const std::vector<float>& px, int x, int y) { return &px[(y * kFieldW + x) * 4]; }

    fx::EffectOptions options_;  // no motion group: the mask downsample alone
    framework::FieldStage stage_{options_};
    zeltest::StageRig rig_;
    TestTarget input_;
};

TEST_F(MaskFieldPasses, FullFrameIsOneEverywhereAndKeepsLumaTimesAlpha) {
    // Left half a coloured, half-transparent performer, right half fully transparent.
    const Straight person{0.9f, 0.3f, 0.1f, 0.6f};
    UploadBlocks([&](int fx, int, int) { return fx < kFieldW / 2 ? person : Straight{0, 0, 0, 0}; });
    Downsample(2.0f, 0.12f);
    const auto px = Blur();
    const float la = Luma(person.r, person.g, person.b) * person.a;
    for (int y = 0; y < kFieldH; ++y) {
        for (int x = 0; x < kFieldW; ++x) {
            const float* p = At(px, x, y);
            EXPECT_NEAR(p[0], 1.0f, 1e-3f) << x << "," << y;
            EXPECT_NEAR(p[1], 1.0f, 1e-3f) << x << "," << y;
            EXPECT_NEAR(p[2], 1.0f, 1e-3f) << x << "," << y;
            EXPECT_NEAR(p[3], x < kFieldW / 2 ? la : 0.0f, 2e-3f) << x << "," << y;
        }
    }
}

TEST_F(MaskFieldPasses, LumaKeyThresholdsAroundTheKey) {
    // One field texel per case along x; every texel of its input block has the same colour. The
    // key is weighted by alpha: a half-transparent texel is at most half the person.
    struct Case {
        Straight colour;
        float lumaKey;
        float mask;
    };
    const float mid = 0.5f;  // smoothstep at its centre
    const Case cases[] = {
        {{0.05f, 0.05f, 0.05f, 0.5f}, 0.12f, 0.0f},
        {{0.0799f, 0.0799f, 0.0799f, 1.0f}, 0.12f, 0.0f},  // below 0.08: outside
        {{0.12f, 0.12f, 0.12f, 1.0f}, 0.12f, mid},
        {{0.161f, 0.161f, 0.161f, 0.5f}, 0.12f, 0.5f},  // above 0.16: inside, as far as alpha goes
        {{0.9f, 0.9f, 0.9f, 1.0f}, 0.12f, 1.0f},
        {{1.0f, 1.0f, 1.0f, 0.0f}, 0.0f, 0.0f},       // transparent, luma keyed at 0: still outside
        {{1.0f, 1.0f, 1.0f, 0.00005f}, 0.12f, 0.0f},  // below the alpha floor: outside
        {{0.0f, 1.0f, 0.0f, 0.3f}, 0.5f, 0.3f},       // straight luma 0.587 (not premultiplied)
    };
    constexpr int n = sizeof(cases) / sizeof(cases[0]);
    static_assert(n == kFieldW, "one case per field column");
    UploadBlocks([&](int fx, int, int) { return cases[fx].colour; });
    for (int i = 0; i < n; ++i) {
        // Each case may carry its own key: run the pass once per distinct key.
        const auto px = Downsample(1.0f, cases[i].lumaKey);
        const float* p = At(px, i, 2);
        EXPECT_NEAR(p[0], cases[i].mask, 2e-3f) << "case " << i;
        const Straight& c = cases[i].colour;
        const float straightLuma = c.a > 0.0001f ? Luma(c.r, c.g, c.b) : 0.0f;
        EXPECT_NEAR(p[3], straightLuma * c.a, 2e-3f) << "case " << i;
    }
}

TEST_F(MaskFieldPasses, AlphaModeAveragesTheFourTaps) {
    const float alphas[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    UploadBlocks([&](int fx, int, int sub) {
        return fx == 3 ? Straight{0.5f, 0.5f, 0.5f, alphas[sub]} : Straight{0.5f, 0.5f, 0.5f, 0.25f};
    });
    for (float mode : {0.0f, 3.0f, 0.4f}) {  // 0 alpha, any unknown mode alpha, rounding to 0
        const auto px = Downsample(mode, 0.12f);
        EXPECT_NEAR(At(px, 3, 1)[0], 0.55f, 1e-3f) << "mode " << mode;
        EXPECT_NEAR(At(px, 3, 1)[3], 0.5f * 0.55f, 1e-3f) << "mode " << mode;
        EXPECT_NEAR(At(px, 0, 0)[0], 0.25f, 1e-3f) << "mode " << mode;
        EXPECT_NEAR(At(px, 0, 0)[1], 0.0f, 1e-6f);
        EXPECT_NEAR(At(px, 0, 0)[2], 0.0f, 1e-6f);
    }
}

TEST(MaskFieldBlur, SeparableGaussiansOfAnImpulse) {
    ZEL_REQUIRE_GL();
    const long live = ffglex::GLObjects::LiveCount();
    const int W = 64, H = 48, cx = 32, cy = 24;
    PassRunner blur;
    TestTarget a, b;
    ASSERT_TRUE(blur.Compile(framework::FieldStage::BlurText().c_str())) << blur.Error();
    ASSERT_TRUE(a.Create(W, H, GL_RGBA32F));
    ASSERT_TRUE(b.Create(W, H, GL_RGBA32F));
    auto img = MakeImage(W, H, [&](int x, int y, float* o) {
        o[0] = (x == cx && y == cy) ? 1.0f : 0.0f;
        o[1] = 0.7f;  // overwritten by the blur
        o[2] = 0.7f;
        o[3] = 0.01f * x;  // passes through
    });
    a.Upload(img.data());
    // The wide loop's unit reads unfiltered, as the frame driver binds it.
    framework::CentredSampler centred;
    ASSERT_TRUE(centred.Create());
    blur.Run(b, {{"src", a.texture}, {"srcWide", a.texture, centred.Name()}},
             {PassRunner::V2("dir", 1.0f / W, 0.0f), PassRunner::F("passIndex", 0.0f)});
    blur.Run(a, {{"src", b.texture}, {"srcWide", b.texture, centred.Name()}},
             {PassRunner::V2("dir", 0.0f, 1.0f / H), PassRunner::F("passIndex", 1.0f)});
    centred.Release();
    const auto px = a.Read();

    double softSum = 0.0, wideSum = 0.0;
    for (int i = -4; i <= 4; ++i) softSum += std::exp(-i * i / 8.0);
    for (int i = -7; i <= 7; ++i) wideSum += std::exp(-i * i / 32.0);
    auto soft = [&](int d) { return std::abs(d) <= 4 ? std::exp(-d * d / 8.0) / softSum : 0.0; };
    auto wide = [&](int d) {
        return (d % 3 == 0 && std::abs(d) <= 21) ? std::exp(-(d / 3) * (d / 3) / 32.0) / wideSum : 0.0;
    };
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const float* p = a.At(px, x, y);
            ASSERT_NEAR(p[0], (x == cx && y == cy) ? 1.0f : 0.0f, 1e-5f);
            ASSERT_NEAR(p[1], soft(x - cx) * soft(y - cy), 1e-5) << x << "," << y;
            ASSERT_NEAR(p[2], wide(x - cx) * wide(y - cy), 1e-5) << x << "," << y;
            ASSERT_NEAR(p[3], 0.01f * x, 1e-5f);
        }
    }
    blur.Release();
    a.Release();
    b.Release();
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), live);
}

// --- Temporal stabilisers -------------------------------------------------------------------

struct StabCase {
    const char* what;
    float cur[4];   // premultiplied
    float prev[4];  // premultiplied
    float warm;
    float expected[4];
};

TEST(InputStabilizer, BlendsAlphaOnlyAndWarmUpWritesTheCurrentFrame) {
    ZEL_REQUIRE_GL();
    const long live = ffglex::GLObjects::LiveCount();
    const float amin = 0.28f;
    const float k05 = amin;  // |da| = 0.05 < 0.1: weight amin towards the current frame
    const float a05 = 0.5f + (0.55f - 0.5f) * k05;
    const StabCase cases[] = {
        {"warm-up ignores history", {0.2f, 0.1f, 0.05f, 0.4f}, {1, 0, 1, 1}, 0.0f, {0.2f, 0.1f, 0.05f, 0.4f}},
        {"warm-up near-transparent keeps black",
         {0.01f, 0.01f, 0.01f, 0.01f},
         {1, 1, 1, 1},
         0.0f,
         {0, 0, 0, 0.01f}},
        {"small flicker is steadied",
         {0.55f, 0.275f, 0.0f, 0.55f},
         {0.5f, 0.5f, 0.5f, 0.5f},
         1.0f,
         {a05, 0.5f * a05, 0.0f, a05}},
        {"person steps in at once", {0.9f, 0.45f, 0.0f, 0.9f}, {0, 0, 0, 0}, 1.0f, {0.9f, 0.45f, 0.0f, 0.9f}},
        {"person leaves at once", {0, 0, 0, 0}, {0.8f, 0.8f, 0.8f, 0.8f}, 1.0f, {0, 0, 0, 0}},
        // |da| = 0.49 passes at once; the colour is history's straight (0.5, 1, 0).
        {"transparent texel takes colour from history",
         {0.0f, 0.0f, 0.0f, 0.01f},
         {0.25f, 0.5f, 0.0f, 0.5f},
         1.0f,
         {0.005f, 0.01f, 0.0f, 0.01f}},
    };

    PassRunner stab;
    ASSERT_TRUE(stab.Compile(framework::InputStage::StabiliseText().c_str())) << stab.Error();
    TestTarget cur, prev, out;
    ASSERT_TRUE(cur.Create(1, 1, GL_RGBA32F));
    ASSERT_TRUE(prev.Create(1, 1, GL_RGBA8));
    ASSERT_TRUE(out.Create(1, 1, GL_RGBA8));  // stabPair is 8-bit
    for (const StabCase& c : cases) {
        cur.Upload(c.cur);
        prev.Upload(c.prev);
        stab.Run(out, {{"inputTexture", cur.texture}, {"prevTex", prev.texture}},
                 {PassRunner::F("amin", amin), PassRunner::F("warm", c.warm)});
        const auto px = out.Read();
        for (int ch = 0; ch < 4; ++ch) {
            EXPECT_NEAR(px[ch], c.expected[ch], 1.5f / 255.0f) << c.what << " channel " << ch;
        }
    }
    stab.Release();
    cur.Release();
    prev.Release();
    out.Release();
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), live);
}

// The stabilised input is stored in 255ths. Blending by k < 0.5 towards an alpha one step away
// rounds back to the stored value, so a fading tail stopped one step short of the input's alpha
// and stayed there for good (1/255 where the performer had been, with a straight colour of
// rounding noise). Every tail must reach the input's alpha exactly, each frame moving at least one
// step, never past it; the amin values are "Edge_Smooth" 1 at 60 fps and the default at 60 and 30.
TEST(InputStabilizer, FadingAlphaReachesTheInputsExactlyInEightBitSteps) {
    ZEL_REQUIRE_GL();
    const long live = ffglex::GLObjects::LiveCount();
    PassRunner stab;
    ASSERT_TRUE(stab.Compile(framework::InputStage::StabiliseText().c_str())) << stab.Error();
    TestTarget cur, pair[2];
    ASSERT_TRUE(cur.Create(1, 1, GL_RGBA32F));
    for (TestTarget& t : pair) ASSERT_TRUE(t.Create(1, 1, GL_RGBA8));  // as stabPair
    struct Tail {
        int from, to;  // alpha in 255ths: history, input
    };
    const Tail tails[] = {{1, 0}, {2, 0}, {13, 0}, {25, 0}, {254, 255}, {240, 255}, {120, 118}};
    for (const float amin : {0.1f, 0.28f, 0.4816f}) {
        for (const Tail& t : tails) {
            SCOPED_TRACE("amin " + std::to_string(amin) + ", " + std::to_string(t.from) + " -> " +
                         std::to_string(t.to));
            const float a = t.to / 255.0f;
            const float input[4] = {0.9f * a, 0.8f * a, 0.7f * a, a};
            const float start[4] = {t.from / 255.0f, t.from / 255.0f, t.from / 255.0f, t.from / 255.0f};
            cur.Upload(input);
            pair[0].Upload(start);
            int stored = t.from, index = 0, frames = 0;
            while (stored != t.to && frames < 60) {
                stab.Run(pair[1 - index], {{"inputTexture", cur.texture}, {"prevTex", pair[index].texture}},
                         {PassRunner::F("amin", amin), PassRunner::F("warm", 1.0f)});
                index = 1 - index;
                ++frames;
                const int now = static_cast<int>(std::lround(pair[index].Read()[3] * 255.0f));
                ASSERT_GE(std::abs(now - stored), 1)
                    << "stuck at " << now << "/255 after " << frames << " frames";
                ASSERT_LE(std::abs(t.to - now), std::abs(t.to - stored)) << "moved away from the input";
                ASSERT_GE((now - t.to) * (stored - t.to), 0) << "went past the input's alpha";
                stored = now;
            }
            EXPECT_EQ(stored, t.to) << "after " << frames << " frames";
        }
    }
    stab.Release();
    cur.Release();
    for (TestTarget& t : pair) t.Release();
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), live);
}

TEST(FieldStabilizer, PerChannelBlendAndUnblendedWarmUp) {
    ZEL_REQUIRE_GL();
    const long live = ffglex::GLObjects::LiveCount();
    PassRunner stab;
    ASSERT_TRUE(stab.Compile(framework::FieldStage::StabiliserText().c_str())) << stab.Error();
    TestTarget cur, prev, out;
    ASSERT_TRUE(cur.Create(1, 1, GL_RGBA32F));
    ASSERT_TRUE(prev.Create(1, 1, GL_RGBA32F));
    ASSERT_TRUE(out.Create(1, 1, GL_RGBA16F));

    // Undefined history, even NaN in a fresh half-float target, never reaches the warm-up output.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float c[4] = {0.52f, 1.0f, 0.3f, 0.1f};
    const float garbage[4] = {nan, 1e30f, -5.0f, nan};
    cur.Upload(c);
    prev.Upload(garbage);
    stab.Run(out, {{"curTex", cur.texture}, {"prevTex", prev.texture}},
             {PassRunner::F("amin", 0.28f), PassRunner::F("warm", 0.0f)});
    auto px = out.Read();
    for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(px[ch], c[ch], 1e-3f) << "warm-up channel " << ch;

    // Warm: channel 0 moves 0.02 (blended with amin), channel 1 jumps 1.0 (taken at once),
    // channel 2 moves 0.2 (partly), channel 3 unchanged.
    const float p[4] = {0.5f, 0.0f, 0.1f, 0.1f};
    prev.Upload(p);
    for (float amin : {0.28f, 1.0f}) {
        stab.Run(out, {{"curTex", cur.texture}, {"prevTex", prev.texture}},
                 {PassRunner::F("amin", amin), PassRunner::F("warm", 1.0f)});
        px = out.Read();
        auto ss = [](float e0, float e1, float x) {
            float t = std::fmin(std::fmax((x - e0) / (e1 - e0), 0.0f), 1.0f);
            return t * t * (3 - 2 * t);
        };
        for (int ch = 0; ch < 4; ++ch) {
            const float a = std::fmin(amin + ss(0.06f, 0.35f, std::fabs(c[ch] - p[ch])), 1.0f);
            EXPECT_NEAR(px[ch], p[ch] + (c[ch] - p[ch]) * a, 1e-3f) << "amin " << amin << " channel " << ch;
        }
        if (amin == 0.28f) {
            EXPECT_NEAR(px[0], 0.5f + 0.02f * 0.28f, 1e-3f);  // the steadied channel
        }
    }
    stab.Release();
    cur.Release();
    prev.Release();
    out.Release();
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), live);
}

}  // namespace

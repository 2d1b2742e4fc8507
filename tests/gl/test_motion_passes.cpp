// Motion field and reveal history passes on tiny targets: still pictures detect nothing and
// trails fade by decay; the reveal count ignores one or two changed points and fires at five.
#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/stages/FieldStage.h"
#include "framework/stages/InputStage.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/PassHarness.h"

using zeltest::MakeImage;
using zeltest::PassRunner;
using zeltest::TestTarget;

namespace {

float Smooth(float e0, float e1, float x) {
    const float t = std::fmin(std::fmax((x - e0) / (e1 - e0), 0.0f), 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

constexpr int kFW = 24, kFH = 16;

class MotionFieldPass : public ::testing::Test {
protected:
    void SetUp() override {
        ZEL_REQUIRE_GL();
        live_ = ffglex::GLObjects::LiveCount();
        ASSERT_TRUE(motion_.Compile(framework::FieldStage::MotionFieldText().c_str())) << motion_.Error();
        ASSERT_TRUE(input_.Create(2 * kFW, 2 * kFH, GL_RGBA32F));
        for (TestTarget& t : pair_) {
            ASSERT_TRUE(t.Create(kFW, kFH, GL_RGBA16F));
            t.Fill(0, 0, 0, 0);  // motionPair is cleared when allocated
        }
    }
    void TearDown() override {
        motion_.Release();
        input_.Release();
        for (TestTarget& t : pair_) t.Release();
        EXPECT_EQ(ffglex::GLObjects::LiveCount(), live_);
        ZEL_EXPECT_NO_GL_ERROR("motion field pass");
    }
    // One run with ping-pong; returns the newest field.
    std::vector<float> Step(float warm, float decay, float sens = 0.5f) {
        motion_.Run(
            pair_[1 - index_], {{"inputTexture", input_.texture}, {"prevTex", pair_[index_].texture}},
            {PassRunner::V2("maxUV", 1.0f, 1.0f), PassRunner::V2("fieldTexel", 1.0f / kFW, 1.0f / kFH),
             PassRunner::F("sens", sens), PassRunner::F("decay", decay), PassRunner::F("warm", warm)});
        index_ = 1 - index_;
        return pair_[index_].Read();
    }
    // A textured still picture with an optional bright square (premultiplied, opaque).
    void UploadPicture(int squareX) {
        auto px = MakeImage(2 * kFW, 2 * kFH, [&](int x, int y, float* o) {
            float v = 0.2f + 0.3f * ((x / 3 + y / 2) % 2) + 0.004f * x;
            if (squareX >= 0 && x >= squareX && x < squareX + 8 && y >= 8 && y < 16) v = 1.0f;
            o[0] = v;
            o[1] = 0.8f * v;
            o[2] = 0.5f * v;
            o[3] = 1.0f;
        });
        input_.Upload(px.data());
    }
    long live_ = 0;
    PassRunner motion_;
    TestTarget input_, pair_[2];
    int index_ = 0;
};

TEST_F(MotionFieldPass, StillPictureNeverDetectsMotion) {
    UploadPicture(10);
    const float warms[] = {0, 0, 1, 1, 1, 1, 1, 1};
    for (float warm : warms) {
        const auto px = Step(warm, 0.92f, 1.0f);  // most sensitive
        for (int i = 0; i < kFW * kFH; ++i) {
            ASSERT_EQ(px[i * 4 + 1], 0.0f) << "raw motion at texel " << i;
            ASSERT_EQ(px[i * 4 + 0], 0.0f) << "history at texel " << i;
            ASSERT_EQ(px[i * 4 + 3], 1.0f);
        }
    }
}

TEST_F(MotionFieldPass, AMovingSquareLeavesATrailThatFadesByDecay) {
    UploadPicture(4);
    Step(0, 0.9f);
    Step(0, 0.9f);
    // Warm-up is over: the square jumps 12 input texels (6 field texels) to the right.
    UploadPicture(16);
    auto px = Step(1, 0.9f);
    const auto at = [&](const std::vector<float>& p, int x, int y) { return &p[(y * kFW + x) * 4]; };
    EXPECT_NEAR(at(px, 3, 5)[1], 1.0f, 1e-3f) << "uncovered area moved";
    EXPECT_NEAR(at(px, 9, 5)[1], 1.0f, 1e-3f) << "newly covered area moved";
    EXPECT_NEAR(at(px, 20, 12)[1], 0.0f, 1e-6f) << "untouched area";
    EXPECT_NEAR(at(px, 3, 5)[0], 1.0f, 1e-3f);
    // Still from now on: raw goes to 0, history never grows and fades by at least decay per run.
    std::vector<float> prev = px;
    for (int run = 0; run < 12; ++run) {
        px = Step(1, 0.9f);
        float maxPrev = 0.0f, maxNow = 0.0f;
        for (int i = 0; i < kFW * kFH; ++i) {
            ASSERT_EQ(px[i * 4 + 1], 0.0f) << "run " << run;
            maxPrev = std::fmax(maxPrev, prev[i * 4]);
            maxNow = std::fmax(maxNow, px[i * 4]);
        }
        EXPECT_LE(maxNow, maxPrev * 0.9f + 1e-3f) << "run " << run;
        prev = px;
    }
    float maxLeft = 0.0f;
    for (int i = 0; i < kFW * kFH; ++i) maxLeft = std::fmax(maxLeft, px[i * 4]);
    EXPECT_LT(maxLeft, std::pow(0.9f, 12.0f) + 1e-3f);
    EXPECT_GT(maxLeft, 0.0f);  // a fading trail, not a cut
}

// The frame driver runs the mask downsample and the motion field as one program with two outputs.
// Over a few frames of a moving, partly transparent square, in each mask mode, the pair it writes
// must equal, texel for texel, what the two programs write alone (swapped outputs, a lost input
// or a uniform the merged program fails to receive all show here).
TEST_F(MotionFieldPass, MergedMaskAndMotionPassEqualsTheTwoPasses) {
    PassRunner down, merged;
    ASSERT_TRUE(down.Compile(framework::FieldStage::MaskDownsampleText().c_str())) << down.Error();
    ASSERT_TRUE(merged.Compile(framework::FieldStage::MaskMotionText().c_str())) << merged.Error();
    TestTarget mask, maskM, pairM[2];
    ASSERT_TRUE(mask.Create(kFW, kFH, GL_RGBA16F));
    ASSERT_TRUE(maskM.Create(kFW, kFH, GL_RGBA16F));
    framework::DualTarget both[2];
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(pairM[k].Create(kFW, kFH, GL_RGBA16F));
        pairM[k].Fill(0, 0, 0, 0);
        ASSERT_TRUE(both[k].Create(maskM, pairM[k]));
    }
    int indexM = 0;
    const struct {
        float mode, key;
    } modes[] = {{0.0f, 0.5f}, {1.0f, 0.35f}, {2.0f, 0.5f}};
    for (const auto& m : modes) {
        for (int frame = 0; frame < 4; ++frame) {
            const int sx = 4 + 5 * frame;
            auto px = MakeImage(2 * kFW, 2 * kFH, [&](int x, int y, float* o) {
                float a = (x >= sx && x < sx + 10 && y >= 6 && y < 18) ? 0.6f : (x % 7 == 0 ? 0.0f : 1.0f);
                float v = (0.15f + 0.02f * (x % 9) + 0.03f * (y % 5)) * a;
                o[0] = v;
                o[1] = 0.7f * v;
                o[2] = 0.4f * a;
                o[3] = a;
            });
            input_.Upload(px.data());
            const float warm = frame == 0 ? 0.0f : 1.0f;
            down.Run(mask, {{"inputTexture", input_.texture}},
                     {PassRunner::V2("maxUV", 1.0f, 1.0f), PassRunner::V2("fieldTexel", 1.0f / kFW, 1.0f / kFH),
                      PassRunner::F("maskMode", m.mode), PassRunner::F("lumaKey", m.key)});
            const auto motion = Step(warm, 0.9f, 0.7f);
            merged.Run(both[1 - indexM].View(), {{"inputTexture", input_.texture}, {"prevTex", pairM[indexM].texture}},
                       {PassRunner::V2("maxUV", 1.0f, 1.0f), PassRunner::V2("fieldTexel", 1.0f / kFW, 1.0f / kFH),
                        PassRunner::F("maskMode", m.mode), PassRunner::F("lumaKey", m.key),
                        PassRunner::F("sens", 0.7f), PassRunner::F("decay", 0.9f), PassRunner::F("warm", warm)});
            indexM = 1 - indexM;
            const auto a = mask.Read(), b = maskM.Read(), c = pairM[indexM].Read();
            float maskSum = 0.0f, rawMotion = 0.0f;
            for (size_t i = 0; i < a.size(); ++i) {
                ASSERT_EQ(a[i], b[i]) << "mask mode " << m.mode << " frame " << frame << " value " << i;
                ASSERT_EQ(motion[i], c[i]) << "motion, mask mode " << m.mode << " frame " << frame << " value " << i;
                maskSum += a[i];
                if (i % 4 == 1) rawMotion += c[i];
            }
            ASSERT_GT(maskSum, 0.0f);  // the comparison saw real fields, not two empty ones
            if (frame > 0) {
                ASSERT_GT(rawMotion, 0.0f) << "the moving square went undetected";
            }
        }
    }
    for (auto& d : both) d.Release();
    for (auto& t : pairM) t.Release();
    mask.Release();
    maskM.Release();
    down.Release();
    merged.Release();
}

TEST_F(MotionFieldPass, UniformTrailFadesExactlyByDecayAndWarmUpDetectsNothing) {
    // Uniform grey picture; history seeded with 1 and the grey's luma, so no raw motion.
    auto grey = MakeImage(2 * kFW, 2 * kFH, [](int, int, float* o) {
        o[0] = o[1] = o[2] = 0.4f;
        o[3] = 1.0f;
    });
    input_.Upload(grey.data());
    pair_[0].Fill(1.0f, 0.0f, 0.4f, 1.0f);
    for (float decay : {0.92f, 0.8464f}) {  // 0.92 per 1/60 s at 60 and at 30 fps
        pair_[index_].Fill(1.0f, 0.0f, 0.4f, 1.0f);
        std::vector<float> px;
        for (int run = 1; run <= 4; ++run) {
            px = Step(1, decay);
            EXPECT_NEAR(px[(5 * kFW + 7) * 4], std::pow(decay, float(run)), 2e-3f) << decay << " run " << run;
        }
    }
    // Warm-up: a total change of picture counts as no motion, the trail still fades.
    pair_[index_].Fill(0.5f, 0.0f, 0.0f, 1.0f);
    auto px = Step(0, 0.5f);
    EXPECT_EQ(px[(5 * kFW + 7) * 4 + 1], 0.0f);
    EXPECT_NEAR(px[(5 * kFW + 7) * 4], 0.25f, 1e-3f);
    EXPECT_NEAR(px[(5 * kFW + 7) * 4 + 2], 0.4f, 1e-3f) << "luma stored for the next run";
}

// --- Reveal history -------------------------------------------------------------------------

class RevealPass : public ::testing::Test {
protected:
    static constexpr int W = 9, H = 9;
    void SetUp() override {
        ZEL_REQUIRE_GL();
        live_ = ffglex::GLObjects::LiveCount();
        ASSERT_TRUE(change_.Compile(framework::InputStage::RevealChangeText().c_str())) << change_.Error();
        ASSERT_TRUE(count_.Compile(framework::InputStage::RevealCountText().c_str())) << count_.Error();
        ASSERT_TRUE(changed_.Create(W, H, GL_RGBA8));
        ASSERT_TRUE(cur_.Create(W, H, GL_RGBA8));
        ASSERT_TRUE(prev_.Create(W, H, GL_RGBA8));
        ASSERT_TRUE(hist_.Create(W, H, GL_RGBA8));
        ASSERT_TRUE(out_.Create(W, H, GL_RGBA8));
        prev_.Fill(0.2f, 0.2f, 0.2f, 1.0f);
        hist_.Fill(0, 0, 0, 0);
    }
    void TearDown() override {
        change_.Release();
        count_.Release();
        for (TestTarget* t : {&changed_, &cur_, &prev_, &hist_, &out_}) t->Release();
        EXPECT_EQ(ffglex::GLObjects::LiveCount(), live_);
        ZEL_EXPECT_NO_GL_ERROR("reveal pass");
    }
    // Current frame = previous frame with the listed texels changed to white.
    void Change(const std::vector<std::pair<int, int>>& texels, float alpha = 1.0f) {
        auto px = MakeImage(W, H, [&](int x, int y, float* o) {
            o[0] = o[1] = o[2] = 0.2f;
            o[3] = 1.0f;
            for (auto [cx, cy] : texels) {
                if (cx == x && cy == y) {
                    o[0] = o[1] = o[2] = (alpha < 1.0f ? 0.2f * alpha : 1.0f);
                    o[3] = alpha;
                }
            }
        });
        cur_.Upload(px.data());
    }
    // Both steps as the frame driver runs them: the change test per point, then the count.
    std::vector<float> Run(float warm, float decay = 0.9f, float thr = 0.14f) {
        change_.Run(changed_, {{"curTex", cur_.texture}, {"prevTex", prev_.texture}},
                    {PassRunner::F("thr", thr)});
        count_.Run(out_, {{"changeTex", changed_.texture}, {"histTex", hist_.texture}},
                   {PassRunner::V2("texel", 1.0f / W, 1.0f / H), PassRunner::F("decay", decay),
                    PassRunner::F("warm", warm)});
        return out_.Read();
    }
    static const float* At(const std::vector<float>& px, int x, int y) { return &px[(y * W + x) * 4]; }
    long live_ = 0;
    PassRunner change_, count_;
    TestTarget changed_, cur_, prev_, hist_, out_;
};

TEST_F(RevealPass, CountsChangedPointsInTheThreeByThreeWindow) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> texels;
        float rawAtCentre;
    };
    const Case cases[] = {
        {"one pixel", {{4, 4}}, 0.0f},
        {"two pixels", {{4, 4}, {5, 4}}, 0.0f},
        {"three pixels", {{3, 4}, {4, 4}, {5, 4}}, Smooth(2.5f, 5.0f, 3.0f)},
        {"four pixels", {{3, 4}, {4, 4}, {5, 4}, {4, 5}}, Smooth(2.5f, 5.0f, 4.0f)},
        {"five of nine", {{3, 4}, {4, 4}, {5, 4}, {4, 5}, {4, 3}}, 1.0f},
        {"moving edge column pair", {{3, 3}, {3, 4}, {3, 5}, {4, 3}, {4, 4}, {4, 5}}, 1.0f},
    };
    for (const Case& c : cases) {
        Change(c.texels);
        const auto px = Run(1.0f);
        EXPECT_NEAR(At(px, 4, 4)[1], c.rawAtCentre, 1.5f / 255.0f) << c.what;
        EXPECT_NEAR(At(px, 4, 4)[0], c.rawAtCentre, 1.5f / 255.0f)
            << c.what << " (history = raw over empty trail)";
        EXPECT_EQ(At(px, 0, 8)[1], 0.0f) << c.what << ": far corner";
        EXPECT_EQ(At(px, 4, 4)[3], 1.0f);
        if (c.texels.size() <= 2) {
            for (int i = 0; i < W * H; ++i) ASSERT_EQ(px[i * 4 + 1], 0.0f) << c.what << " texel " << i;
        }
    }
}

// Every texel of the grid, the border included (where the window repeats the edge texels), against
// a count made here over scattered changed points of several densities: the count reads its window
// with few filtered taps, so a tap that misses a texel or counts one twice moves some texel's value.
TEST_F(RevealPass, CountMatchesTheThreeByThreeWindowAtEveryTexelAndTheBorder) {
    unsigned seed = 12345u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % 1000u;
    };
    int midCounts = 0;
    for (unsigned density : {250u, 400u, 550u, 700u}) {
        std::vector<std::pair<int, int>> texels;
        bool changed[H][W] = {};
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (next() < density) {
                    texels.push_back({x, y});
                    changed[y][x] = true;
                }
        Change(texels);
        const auto px = Run(1.0f);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                int n = 0;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i)
                        n += changed[std::clamp(y + j, 0, H - 1)][std::clamp(x + i, 0, W - 1)] ? 1 : 0;
                if (n == 3 || n == 4) ++midCounts;
                ASSERT_NEAR(At(px, x, y)[1], Smooth(2.5f, 5.0f, float(n)), 1.5f / 255.0f)
                    << "density " << density << " texel " << x << "," << y << " count " << n;
            }
        }
    }
    EXPECT_GT(midCounts, 10) << "the patterns must exercise the counts the ramp tells apart";
}

// With reveal on, the frame driver makes the change answers inside the stabilisation pass, from the
// result it has just computed. Over frames of a changing, partly transparent picture, the result
// and the answers must equal texel for texel what the stabilisation pass followed by the change
// pass write: the in-pass test must see the result as the 8-bit target stores it.
TEST_F(RevealPass, StabilisationWithChangeTestEqualsTheTwoPasses) {
    PassRunner stab, merged;
    ASSERT_TRUE(stab.Compile(framework::InputStage::StabiliseText().c_str())) << stab.Error();
    ASSERT_TRUE(merged.Compile(framework::InputStage::StabiliseRevealText().c_str())) << merged.Error();
    constexpr int SW = 32, SH = 24;
    TestTarget input, pairA[2], pairB[2], changeA, changeB;
    ASSERT_TRUE(input.Create(SW, SH, GL_RGBA8));
    ASSERT_TRUE(changeA.Create(SW, SH, GL_RGBA8));
    ASSERT_TRUE(changeB.Create(SW, SH, GL_RGBA8));
    framework::DualTarget both[2];
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(pairA[k].Create(SW, SH, GL_RGBA8));
        ASSERT_TRUE(pairB[k].Create(SW, SH, GL_RGBA8));
        pairA[k].Fill(0, 0, 0, 0);
        pairB[k].Fill(0, 0, 0, 0);
        ASSERT_TRUE(both[k].Create(pairB[k], changeB));
    }
    int index = 0, changedSeen = 0;
    for (int frame = 0; frame < 6; ++frame) {
        auto px = MakeImage(SW, SH, [&](int x, int y, float* o) {
            // Values spread finely, so that many changes land within rounding of the threshold.
            const float a = ((x + 2 * frame) % 11 < 3)
                                ? 0.0f
                                : 0.3f + 0.7f * std::fmod(0.618f * float(x * 3 + y * 5 + frame * 7), 1.0f);
            const float v = std::fmod(0.1234f * float(x) + 0.377f * float(y) + 0.31f * float(frame), 1.0f);
            o[0] = v * a;
            o[1] = (1.0f - v) * a;
            o[2] = 0.5f * v * a;
            o[3] = a;
        });
        input.Upload(px.data());
        const float warm = frame < 2 ? 0.0f : 1.0f;
        stab.Run(pairA[1 - index], {{"inputTexture", input.texture}, {"prevTex", pairA[index].texture}},
                 {PassRunner::F("amin", 0.3f), PassRunner::F("warm", warm)});
        // Many thresholds over the same frame (the merged pass writes the same result each time).
        for (int k = 0; k < 24; ++k) {
            const float thr = 0.02f + 0.0131f * float(k);
            change_.Run(changeA, {{"curTex", pairA[1 - index].texture}, {"prevTex", pairA[index].texture}},
                        {PassRunner::F("thr", thr)});
            merged.Run(both[1 - index].View(),
                       {{"inputTexture", input.texture}, {"prevTex", pairB[index].texture}},
                       {PassRunner::F("amin", 0.3f), PassRunner::F("warm", warm), PassRunner::F("thr", thr)});
            const auto a = pairA[1 - index].Read(), b = pairB[1 - index].Read();
            const auto ca = changeA.Read(), cb = changeB.Read();
            for (size_t i = 0; i < a.size(); ++i) {
                ASSERT_EQ(a[i], b[i]) << "stabilised, frame " << frame << " value " << i;
                ASSERT_EQ(ca[i], cb[i]) << "change answer, frame " << frame << " thr " << thr << " value " << i;
                if (i % 4 == 0 && frame > 0 && cb[i] > 0.5f) ++changedSeen;
            }
        }
        index = 1 - index;
    }
    EXPECT_GT(changedSeen, 20) << "the frames must change enough points to compare answers";
    for (auto& d : both) d.Release();
    for (TestTarget* t : {&input, &pairA[0], &pairA[1], &pairB[0], &pairB[1], &changeA, &changeB}) t->Release();
    stab.Release();
    merged.Release();
}

TEST_F(RevealPass, AlphaChangesCountAtEightTenthsAndThresholdFollowsSensitivity) {
    const std::vector<std::pair<int, int>> plus = {{3, 4}, {4, 4}, {5, 4}, {4, 5}, {4, 3}};
    // Alpha 1 -> 0.8 with straight colour kept: luma change 0.04, 0.8 x alpha change 0.16.
    Change(plus, 0.8f);
    EXPECT_NEAR(At(Run(1.0f, 0.9f, 0.14f), 4, 4)[1], 1.0f, 1.5f / 255.0f) << "0.16 >= thr 0.14";
    EXPECT_NEAR(At(Run(1.0f, 0.9f, 0.2f), 4, 4)[1], 0.0f, 1.5f / 255.0f) << "0.16 < thr 0.2";
    // Warm-up: nothing detected however large the change.
    Change(plus);
    EXPECT_EQ(At(Run(0.0f), 4, 4)[1], 0.0f);
}

TEST_F(RevealPass, HistorySpreadsAndFadesWithoutNewMotion) {
    Change({});
    hist_.Fill(1.0f, 0.0f, 0.0f, 1.0f);
    auto px = Run(1.0f, 0.8f);
    EXPECT_NEAR(At(px, 4, 4)[0], 0.8f, 1.5f / 255.0f) << "uniform trail fades by decay";
    EXPECT_EQ(At(px, 4, 4)[1], 0.0f);
    // A single history texel spreads: half stays, an eighth reaches the texels two away.
    auto spot = MakeImage(W, H, [](int x, int y, float* o) {
        o[0] = (x == 4 && y == 4) ? 1.0f : 0.0f;
        o[1] = o[2] = 0.0f;
        o[3] = 1.0f;
    });
    hist_.Upload(spot.data());
    px = Run(0.0f, 1.0f);  // warm-up leaves the trail running
    EXPECT_NEAR(At(px, 4, 4)[0], 0.5f, 1.5f / 255.0f);
    EXPECT_NEAR(At(px, 6, 4)[0], 0.125f, 1.5f / 255.0f);
    EXPECT_NEAR(At(px, 4, 2)[0], 0.125f, 1.5f / 255.0f);
    EXPECT_EQ(At(px, 5, 5)[0], 0.0f);
}

}  // namespace

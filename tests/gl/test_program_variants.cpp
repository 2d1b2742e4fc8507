// The effect program's builds chosen per frame: a ring instance whose features are switched on and
// off mid-run draws, frame for frame, the bytes of an instance running the all-in-one program
// through the same sequence; steady frames compile nothing and create no GL object; a feature
// switched on for the first time costs one compile, and switching back costs none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "effects/OMRA_Ryndel.h"
#include "ffgl/FFGLExtensions.h"
#include "framework/gpu/RenderTarget.h"
#include "host/media/Image.h"
#include "host/media/SyntheticPerformer.h"
#include "tests/support/FrameHarness.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/TestTarget.h"

namespace {

constexpr int kW = 128, kH = 72;

class Ring : public OMRA_Ryndel {
protected:
    float renderScaleFactor(int, int) override { return 1.0f; }
};

// One ring instance with its own host framebuffer; the input is shared.
struct Instance {
    std::unique_ptr<Ring> ring = std::make_unique<Ring>();
    framework::RenderTarget fb;

    bool Start(FXBase::FramePath path) {
        ring->SetFramePath(path);
        const FFGLViewport vp{0, 0, kW, kH};
        return fb.Create(kW, kH, GL_RGBA8) && ring->InitGL(&vp) == FF_SUCCESS;
    }
    void Set(const char* name, float value) {
        auto p = ring->GetParam(std::string(name));
        ASSERT_TRUE(p) << name;
        p->SetValue(value);
    }
    std::vector<unsigned char> Frame(GLuint input, int f) {
        ffglex::ScopedFBOBinding bind(fb.framebuffer);
        ffglex::ScopedViewport view(0, 0, kW, kH);
        FFGLTexture tex{kW, kH, kW, kH, input};
        FFGLTexture* inputs[1] = {&tex};
        FFGLProcessGL frame{1, inputs, fb.framebuffer};
        ring->SetTime(f / 30.0);
        EXPECT_EQ(ring->ProcessOpenGL(&frame), FF_SUCCESS);
        std::vector<unsigned char> px(kW * kH * 4);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    void Stop() {
        ring->DeInitGL();
        fb.Release();
    }
};

class ProgramVariants : public ::testing::Test {
protected:
    void SetUp() override {
        // Host time drives the instance clock, so instances fed the same times draw the same
        // frames. Read once per process, at the first frame; ctest runs each test on its own.
        setenv("FX_DEMO_CLOCK", "", 1);
        ZEL_REQUIRE_GL();
        live_ = ffglex::GLObjects::LiveCount();
        ASSERT_TRUE(input_.Create(kW, kH, GL_RGBA8));
    }
    void TearDown() override {
        input_.Release();
        EXPECT_EQ(ffglex::GLObjects::LiveCount(), live_) << "GL objects left behind";
    }
    // The synthetic performer at time t, premultiplied, uploaded bottom row first.
    void Upload(double t) {
        zelhost::Image img(kW, kH);
        zelhost::RenderSyntheticPerformer(t, img);
        std::vector<unsigned char> flipped(img.rgba.size());
        for (int y = 0; y < kH; ++y)
            std::copy_n(img.At(0, kH - 1 - y), kW * 4, &flipped[static_cast<std::size_t>(y) * kW * 4]);
        ffglex::Scoped2DTextureBinding bind(input_.texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
    }

    framework::RenderTarget input_;
    long live_ = 0;
};

FXBase::FramePath AllInOne() {
    FXBase::FramePath p = FXBase::FramePath::Current();
    p.programVariants = false;
    return p;
}

TEST_F(ProgramVariants, SwitchingFeaturesMidRunDrawsWhatTheAllInOneProgramDraws) {
    // Each feature goes on, off and on again. Reveal and inertia carry history (the reveal trail,
    // the spring), so the instance to match is one with the same history: the all-in-one program
    // fed the same sequence. Relief and volume carry none, so there the frames with the feature
    // on must also equal those of an instance that had it on from the start.
    const struct {
        const char* what;
        std::vector<std::pair<const char*, float>> base;
        const char* param;
        float off, on;
        bool stateless;
    } cases[] = {
        {"relief", {}, "Studio_3D", 0.0f, 0.7f, true},
        {"volume", {}, "Volume_3D", 0.0f, 0.7f, true},
        {"reveal", {}, "Motion_Mode", 0.0f, 1.0f, false},
        {"reveal amount", {{"Motion_Mode", 1.0f}}, "Motion", 0.0f, 0.8f, false},
        {"inertia", {}, "Inertia", 0.0f, 2.0f, false},
    };
    const bool onAt[] = {false, true, true, false, false, true, false};
    for (const auto& c : cases) {
        Instance variants, allInOne, fromStart;
        ASSERT_TRUE(variants.Start(FXBase::FramePath::Current())) << c.what;
        ASSERT_TRUE(allInOne.Start(AllInOne())) << c.what;
        ASSERT_TRUE(fromStart.Start(FXBase::FramePath::Current())) << c.what;
        for (auto [name, value] : c.base) {
            variants.Set(name, value);
            allInOne.Set(name, value);
            fromStart.Set(name, value);
        }
        fromStart.Set(c.param, c.on);
        int slotOn = -1, slotOff = -1;
        for (int f = 0; f < static_cast<int>(sizeof onAt); ++f) {
            Upload(f / 30.0 * 4.0);
            variants.Set(c.param, onAt[f] ? c.on : c.off);
            allInOne.Set(c.param, onAt[f] ? c.on : c.off);
            const auto a = variants.Frame(input_.texture, f);
            const auto b = allInOne.Frame(input_.texture, f);
            const auto s = fromStart.Frame(input_.texture, f);
            EXPECT_TRUE(a == b) << c.what << ", frame " << f;
            if (c.stateless && onAt[f]) {
                EXPECT_TRUE(a == s) << c.what << ", frame " << f << " against from-start";
            }
            const auto& facts = variants.ring->GetLastFrame();
            EXPECT_EQ(facts.mainProgramUsed, facts.mainProgramWanted) << c.what;
            (onAt[f] ? slotOn : slotOff) = facts.mainProgramWanted;
            EXPECT_EQ(allInOne.ring->GetLastFrame().mainProgramUsed, FXBase::kAllInOneProgram);
        }
        EXPECT_NE(slotOn, slotOff) << c.what << ": the same build served on and off";
        EXPECT_NE(slotOn, FXBase::kAllInOneProgram) << c.what;
        variants.Stop();
        allInOne.Stop();
        fromStart.Stop();
    }
}

TEST_F(ProgramVariants, FirstSwitchCompilesOnceAndSteadyFramesCreateNothing) {
    Instance v;
    ASSERT_TRUE(v.Start(FXBase::FramePath::Current()));
    Upload(0.0);
    for (int f = 0; f < 3; ++f) v.Frame(input_.texture, f);
    const int initial = v.ring->GetLastFrame().mainProgramWanted;
    EXPECT_EQ(v.ring->GetFrameState().mainProgramCompiles, 0)
        << "the defaults' build is the one made at GL init";

    const struct {
        const char* what;
        const char* param;
        float value;
        int compiles;  // expected new compiles on the first frame after the change
    } steps[] = {
        {"relief on for the first time", "Studio_3D", 0.6f, 1},
        {"relief off again", "Studio_3D", 0.0f, 0},
        {"relief on again", "Studio_3D", 0.6f, 0},
        {"relief off again", "Studio_3D", 0.0f, 0},
        {"inertia off for the first time", "Inertia", 0.0f, 1},
        {"inertia back on", "Inertia", 1.0f, 0},
    };
    int f = 3;
    for (const auto& s : steps) {
        v.Set(s.param, s.value);
        const int before = v.ring->GetFrameState().mainProgramCompiles;
        v.Frame(input_.texture, f++);
        EXPECT_EQ(v.ring->GetFrameState().mainProgramCompiles - before, s.compiles) << s.what;
        // Steady frames: nothing compiled, no GL object created.
        const long created = ffglex::GLObjects::CreatedCount();
        const int compiles = v.ring->GetFrameState().mainProgramCompiles;
        for (int k = 0; k < 3; ++k) v.Frame(input_.texture, f++);
        EXPECT_EQ(ffglex::GLObjects::CreatedCount(), created) << s.what;
        EXPECT_EQ(v.ring->GetFrameState().mainProgramCompiles, compiles) << s.what;
    }
    EXPECT_EQ(v.ring->GetLastFrame().mainProgramWanted, initial);
    v.Stop();
}

}  // namespace

namespace {

// Largest |a - b| over the channels [c0, c1) of two RGBA float read-backs; `margin` texels at the
// border are left out.
float LargestFieldDifference(const std::vector<float>& a, const std::vector<float>& b, int w, int h, int c0,
                             int c1, int margin) {
    float largest = 0.0f;
    for (int y = margin; y < h - margin; ++y)
        for (int x = margin; x < w - margin; ++x)
            for (int c = c0; c < c1; ++c) {
                const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4 + c;
                largest = std::max(largest, std::abs(a[i] - b[i]));
            }
    return largest;
}

// The one-pass physics against the two stages, fields and picture, with inertia 2 (the spring at
// its strongest). Both halves in one pass are the same arithmetic: identical values. The window
// over the precomputed signal rounds differently; its largest differences are printed.
TEST_F(ProgramVariants, OnePassPhysicsFieldsAgainstTheTwoPassStages) {
    FXBase::FramePath twoPass = FXBase::FramePath::Current(), signal = FXBase::FramePath::Current();
    twoPass.physicsOnePass = false;
    signal.physicsSignal = true;
    Instance one, two, sig;
    ASSERT_TRUE(one.Start(FXBase::FramePath::Current()));
    ASSERT_TRUE(two.Start(twoPass));
    ASSERT_TRUE(sig.Start(signal));
    for (Instance* i : {&one, &two, &sig}) i->Set("Inertia", 2.0f);
    int picture = 0;
    float velocity = 0.0f, displacement = 0.0f, spring = 0.0f, velocityInside = 0.0f;
    for (int f = 0; f < 8; ++f) {
        Upload(f / 30.0 * 4.0);
        const auto a = one.Frame(input_.texture, f);
        const auto b = two.Frame(input_.texture, f);
        const auto c = sig.Frame(input_.texture, f);
        EXPECT_TRUE(a == b) << "frame " << f;
        const auto& ta = one.ring->GetTargets();
        const auto& tb = two.ring->GetTargets();
        const auto& tc = sig.ring->GetTargets();
        EXPECT_TRUE(zeltest::ReadTarget(ta.physPair.Newest()) == zeltest::ReadTarget(tb.physPair.Newest()));
        EXPECT_TRUE(zeltest::ReadTarget(ta.physVPair.Newest()) == zeltest::ReadTarget(tb.physVPair.Newest()));

        for (std::size_t i = 0; i < a.size(); ++i)
            picture = std::max(picture, std::abs(int(a[i]) - int(c[i])));
        const auto pa = zeltest::ReadTarget(ta.physPair.Newest()),
                   pc = zeltest::ReadTarget(tc.physPair.Newest());
        const auto va = zeltest::ReadTarget(ta.physVPair.Newest()),
                   vc = zeltest::ReadTarget(tc.physVPair.Newest());
        const int w = ta.physPair.Newest().width, h = ta.physPair.Newest().height;
        velocity = std::max(velocity, LargestFieldDifference(pa, pc, w, h, 0, 2, 0));
        velocityInside = std::max(velocityInside, LargestFieldDifference(pa, pc, w, h, 0, 2, 4));
        displacement = std::max(displacement, LargestFieldDifference(pa, pc, w, h, 2, 4, 0));
        spring = std::max(spring, LargestFieldDifference(va, vc, w, h, 0, 2, 0));
    }
    std::printf(
        "[ signal  ] largest over 8 frames: body velocity %.3g uv/s (%.3g away from the border),"
        " displacement %.3g uv, spring velocity %.3g uv/s, picture %d / 255\n",
        velocity, velocityInside, displacement, spring, picture);
    // The signal window is a different rounding of the same sums, not a different answer.
    EXPECT_LT(velocity, 0.01f);
    EXPECT_LT(displacement, 0.002f);
    one.Stop();
    two.Stop();
    sig.Stop();
}

// The reveal count over the stored change answers against the count that tests each neighbour:
// the same history texels and the same frames.
TEST_F(ProgramVariants, RevealChangeStoredOnceGivesTheSameHistoryBytes) {
    FXBase::FramePath eachNeighbour = FXBase::FramePath::Current();
    eachNeighbour.revealChangeOnce = false;
    Instance once, each;
    ASSERT_TRUE(once.Start(FXBase::FramePath::Current()));
    ASSERT_TRUE(each.Start(eachNeighbour));
    for (Instance* i : {&once, &each}) i->Set("Motion_Mode", 1.0f);
    bool trail = false;
    for (int f = 0; f < 7; ++f) {
        Upload(f / 30.0 * 4.0);
        const auto a = once.Frame(input_.texture, f);
        const auto b = each.Frame(input_.texture, f);
        EXPECT_TRUE(a == b) << "frame " << f;
        ASSERT_TRUE(once.ring->GetLastFrame().revealPass && each.ring->GetLastFrame().revealPass);
        const auto ha = zeltest::ReadTarget(once.ring->GetTargets().revealPair.Newest());
        const auto hb = zeltest::ReadTarget(each.ring->GetTargets().revealPair.Newest());
        EXPECT_TRUE(ha == hb) << "frame " << f;
        for (std::size_t i = 0; i < ha.size(); i += 4) trail = trail || ha[i] > 0.5f;
    }
    EXPECT_TRUE(trail) << "the moving performer left no reveal trail: nothing was compared";
    once.Stop();
    each.Stop();
}

// A source that compiles in the all-in-one program but in no build for one set of features (the
// variants define FX_INERTIA_PATH in front of the effect's text, the all-in-one program only
// behind it): GL initialisation falls back to the all-in-one program, frames draw with it, and the
// failed build is tried once, not every frame.
TEST_F(ProgramVariants, ABuildThatDoesNotCompileFallsBackToTheAllInOneProgramOnce) {
    zeltest::FrameHarness h;
    ASSERT_TRUE(
        h.Create("#ifdef FX_INERTIA_PATH\nnot glsl at all\n#endif\n"
                 "void main() { fragColor = texture(inputTexture, i_uv); }\n",
                 32, 18, 32, 18, 32, 18));
    ASSERT_TRUE(h.InitGL(32, 18));
    h.UploadInput(std::vector<float>(32 * 18 * 4, 0.5f));
    ASSERT_EQ(h.Frame(), FF_SUCCESS);
    const auto& facts = h.Effect().GetLastFrame();
    EXPECT_NE(facts.mainProgramWanted, FXBase::kAllInOneProgram);
    EXPECT_EQ(facts.mainProgramUsed, FXBase::kAllInOneProgram);
    const long created = ffglex::GLObjects::CreatedCount();
    for (int k = 0; k < 3; ++k) ASSERT_EQ(h.Frame(), FF_SUCCESS);
    EXPECT_EQ(ffglex::GLObjects::CreatedCount(), created) << "the failed build was compiled again";
    const auto out = h.ReadOutput();
    EXPECT_NEAR(out[0], 0.5f, 1.0f / 255.0f) << "the fallback program did not draw";
    h.Release();
}

}  // namespace

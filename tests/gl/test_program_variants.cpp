// The effect program's builds chosen per frame: a ring instance whose features are switched on and
// off mid-run draws, frame for frame, the bytes of an instance running the all-in-one program
// through the same sequence; steady frames compile nothing and create no GL object; a feature
// switched on for the first time costs one compile, and switching back costs none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
public:
    explicit Ring(bool allInOne = false) : allInOne_(allInOne) {}

protected:
    float renderScaleFactor(int, int) override { return 1.0f; }
    // Pinned to the all-in-one program, the build that stands in for any other.
    int MainProgramSlotFor(bool inertiaBound) const override {
        return allInOne_ ? kAllInOneProgram : OMRA_Ryndel::MainProgramSlotFor(inertiaBound);
    }

private:
    bool allInOne_;
};

// One ring instance with its own host framebuffer; the input is shared.
struct Instance {
    std::unique_ptr<Ring> ring;
    framework::RenderTarget fb;

    bool Start(bool allInOne = false) {
        ring = std::make_unique<Ring>(allInOne);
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
        ASSERT_TRUE(variants.Start()) << c.what;
        ASSERT_TRUE(allInOne.Start(true)) << c.what;
        ASSERT_TRUE(fromStart.Start()) << c.what;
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

// Without background compilation (a context that lacks GL_KHR_parallel_shader_compile) builds are
// compiled on first need, inside the frame, and the frame driver counts the wait.
TEST_F(ProgramVariants, FirstSwitchCompilesOnceAndSteadyFramesCreateNothing) {
    struct NoBackgroundCompile {
        NoBackgroundCompile() { ffglex::ParallelCompile::ForceOff(true); }
        ~NoBackgroundCompile() { ffglex::ParallelCompile::ForceOff(false); }
    } noBackground;
    Instance v;
    ASSERT_TRUE(v.Start());
    EXPECT_FALSE(v.ring->BackgroundCompile());
    Upload(0.0);
    for (int f = 0; f < 3; ++f) v.Frame(input_.texture, f);
    const int initial = v.ring->GetLastFrame().mainProgramWanted;
    EXPECT_EQ(v.ring->MainPass().ProgramsCompiled(), 0)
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
        const int before = v.ring->MainPass().ProgramsCompiled();
        const long waitsBefore = v.ring->CompileWaits();
        v.Frame(input_.texture, f++);
        EXPECT_EQ(v.ring->MainPass().ProgramsCompiled() - before, s.compiles) << s.what;
        EXPECT_EQ(v.ring->CompileWaits() - waitsBefore, s.compiles) << s.what;
        // Steady frames: nothing compiled, no GL object created.
        const long created = ffglex::GLObjects::CreatedCount();
        const int compiles = v.ring->MainPass().ProgramsCompiled();
        for (int k = 0; k < 3; ++k) v.Frame(input_.texture, f++);
        EXPECT_EQ(ffglex::GLObjects::CreatedCount(), created) << s.what;
        EXPECT_EQ(v.ring->MainPass().ProgramsCompiled(), compiles) << s.what;
    }
    EXPECT_EQ(v.ring->GetLastFrame().mainProgramWanted, initial);
    v.Stop();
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

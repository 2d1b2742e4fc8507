// Live switches with background compilation (GL_KHR_parallel_shader_compile, which llvmpipe
// offers): GL initialisation starts every program an instance can need, and a frame never waits
// for one the effect program can stand in for. The reference instance is one without background
// compilation, which compiles each build inside the frame that first needs it and so draws every
// frame with the build its parameters select. Frames are compared under the golden-frame rule.
//
// llvmpipe finishes a program inside glLinkProgram, so "still compiling" is made to last with
// ParallelCompile::HoldCompletion: completion queries answer "not yet" while it holds.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "effects/OMRA_Ryndel.h"
#include "ffgl/FFGLExtensions.h"
#include "framework/debris/Materials.h"
#include "framework/gpu/RenderTarget.h"
#include "host/media/Image.h"
#include "host/media/SyntheticPerformer.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/GoldenFrames.h"

namespace {

using ffglex::ParallelCompile::ForceOff;
using ffglex::ParallelCompile::HoldCompletion;

constexpr int kW = 96, kH = 54;

class Ring : public OMRA_Ryndel {
protected:
    float renderScaleFactor(int, int) override { return 1.0f; }
};

struct Instance {
    std::unique_ptr<Ring> ring;
    framework::RenderTarget fb;

    // background: start the programs at GL initialisation (the context offers the extension).
    bool Start(bool background) {
        ForceOff(!background);
        ring = std::make_unique<Ring>();
        const FFGLViewport vp{0, 0, kW, kH};
        const bool ok = fb.Create(kW, kH, GL_RGBA8) && ring->InitGL(&vp) == FF_SUCCESS;
        ForceOff(false);
        return ok && ring->BackgroundCompile() == background;
    }
    void Set(const char* name, float value) {
        auto p = ring->GetParam(std::string(name));
        ASSERT_TRUE(p) << name;
        p->SetValue(value);
    }
    zelhost::Image Frame(GLuint input, int f) {
        ffglex::ScopedFBOBinding bind(fb.framebuffer);
        ffglex::ScopedViewport view(0, 0, kW, kH);
        FFGLTexture tex{kW, kH, kW, kH, input};
        FFGLTexture* inputs[1] = {&tex};
        FFGLProcessGL frame{1, inputs, fb.framebuffer};
        ring->SetTime(f / 30.0);
        EXPECT_EQ(ring->ProcessOpenGL(&frame), FF_SUCCESS);
        zelhost::Image img(kW, kH);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
        return img;
    }
    long Waits() const { return ring->CompileWaits(); }
    void Stop() {
        ring->DeInitGL();
        fb.Release();
    }
};

class LiveSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        ZEL_REQUIRE_GL();
        ASSERT_TRUE(ffglex::ParallelCompile::Available())
            << "this context does not offer GL_KHR_parallel_shader_compile";
        live_ = ffglex::GLObjects::LiveCount();
        ASSERT_TRUE(input_.Create(kW, kH, GL_RGBA8));
    }
    void TearDown() override {
        HoldCompletion(false);
        ForceOff(false);
        input_.Release();
        EXPECT_EQ(ffglex::GLObjects::LiveCount(), live_) << "GL objects left behind";
    }
    void Upload(int f) {
        zelhost::Image img(kW, kH);
        zelhost::RenderSyntheticPerformer(f / 30.0, img);
        ffglex::Scoped2DTextureBinding bind(input_.texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
    }

    framework::RenderTarget input_;
    long live_ = 0;
};

void ExpectSamePicture(const zelhost::Image& a, const zelhost::Image& b, const std::string& what) {
    const zeltest::GoldenFigures g = zeltest::CompareToGolden(a, b);
    EXPECT_TRUE(g.Holds()) << what << ": " << g.Describe();
}

// Each feature switched on mid-run: while its build is still compiling the instance draws with the
// all-in-one program, afterwards with the build, and every frame matches the reference; no frame
// waits for a compiler.
TEST_F(LiveSwitch, FeatureSwitchesDrawTheSamePictureWhileCompilingAndAfterWithoutWaiting) {
    const struct {
        const char* param;
        float on;
    } cases[] = {{"Studio_3D", 0.7f}, {"Volume_3D", 0.7f}, {"Motion_Mode", 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.param);
        Instance ref, live;
        ASSERT_TRUE(ref.Start(false));
        ASSERT_TRUE(live.Start(true));
        for (int f = 0; f < 8; ++f) {
            const bool on = f >= 2;
            const bool compiling = f >= 2 && f < 5;  // frames 5.. see the link completed
            if (f == 2) {
                ref.Set(c.param, c.on);
                live.Set(c.param, c.on);
            }
            HoldCompletion(compiling);
            Upload(f);
            const zelhost::Image want = ref.Frame(input_.texture, f);
            const zelhost::Image got = live.Frame(input_.texture, f);
            HoldCompletion(false);
            const std::string what = std::string(c.param) + " frame " + std::to_string(f);
            ExpectSamePicture(got, want, what);
            const auto& facts = live.ring->GetLastFrame();
            if (compiling) {
                EXPECT_EQ(facts.mainProgramUsed, FXBase::kAllInOneProgram) << what;
            } else {
                EXPECT_EQ(facts.mainProgramUsed, facts.mainProgramWanted) << what;
            }
            if (on) {
                EXPECT_NE(facts.mainProgramWanted, FXBase::kAllInOneProgram) << what;
                EXPECT_EQ(facts.mainProgramWanted, ref.ring->GetLastFrame().mainProgramWanted) << what;
            }
        }
        EXPECT_EQ(live.Waits(), 0) << "a frame waited for a compiler";
        // The reference compiled the new build inside the switching frame, and its counter says so.
        EXPECT_GE(ref.Waits(), 1);
        live.Stop();
        ref.Stop();
    }
}

// Each material of a new shape model, switched on mid-run: the drawing programs were started at GL
// initialisation, so no frame waits, and the frames match the reference's. A debris program has
// no stand-in: one whose link has not completed is waited for, and the counter shows it.
TEST_F(LiveSwitch, MaterialSwitchesWaitForNothingAndDrawWhatTheReferenceDraws) {
    Instance ref, live;
    ASSERT_TRUE(ref.Start(false));
    ASSERT_TRUE(live.Start(true));
    for (Instance* in : {&ref, &live}) in->Set("Debris", 1.0f);
    int f = 0;
    const auto frames = [&](int n, const std::string& what) {
        for (int k = 0; k < n; ++k, ++f) {
            Upload(f);
            const zelhost::Image want = ref.Frame(input_.texture, f);
            const zelhost::Image got = live.Frame(input_.texture, f);
            ExpectSamePicture(got, want, what + " frame " + std::to_string(f));
        }
    };
    frames(2, "no material");
    // The first material of each shape model (a later one of a model drawn already, as "Viscous"
    // shares the drops of "Water", would compile nothing).
    std::set<debris::Shape> drawn;
    for (int index = 0; index < debris::kMaterialCount; ++index) {
        const debris::DebrisMaterial& m = debris::Material(index);
        if (!drawn.insert(m.mShape).second) continue;
        for (Instance* in : {&ref, &live}) in->Set("Material", debris::MaterialOption(index));
        const long refWaits = ref.Waits();
        frames(2, m.name);
        EXPECT_EQ(live.ring->Deliver().Debris().LastMaterial(), index) << m.name;
        // The reference compiles inside the frame: all five debris programs with the first
        // material, the new shape's drawing program with each later one.
        EXPECT_EQ(ref.Waits() - refWaits, drawn.size() == 1 ? 5 : 1) << m.name;
    }
    EXPECT_EQ(drawn.size(), static_cast<size_t>(debris::kShapeCount));
    EXPECT_EQ(live.Waits(), 0) << "a frame waited for a compiler";
    live.Stop();
    ref.Stop();

    // Held: the first debris frame must wait for the programs it needs, and counts that.
    Instance held;
    HoldCompletion(true);
    ASSERT_TRUE(held.Start(true));
    held.Set("Debris", 1.0f);
    held.Set("Material", debris::MaterialOption(debris::MaterialIndex("Gas Fire")));
    Upload(0);
    held.Frame(input_.texture, 0);
    // simulation, atlas, binning, plain pass and the shape's drawing program
    EXPECT_EQ(held.Waits(), 5);
    held.Frame(input_.texture, 1);
    EXPECT_EQ(held.Waits(), 5) << "programs are waited for once";
    HoldCompletion(false);
    held.Stop();
}

// A run that switches everything, twice: with background compilation no frame waits, the second
// sweep creates no GL object (steady frames allocate nothing, whatever they switch), and GL
// de-initialisation releases every program started, the ones whose link never completed too.
TEST_F(LiveSwitch, ARunThatSwitchesEverythingNeverWaitsAndLeavesNothingBehind) {
    constexpr float gas = debris::MaterialOption(debris::MaterialIndex("Gas Fire"));
    constexpr float last = debris::MaterialOption(debris::kMaterialCount - 1), none = debris::kMaterialNone;
    const long before = ffglex::GLObjects::LiveCount();
    Instance live;
    ASSERT_TRUE(live.Start(true));
    const long atInit = ffglex::GLObjects::LiveCount();
    const struct {
        const char* param;
        float value;
    } steps[] = {
        {"Studio_3D", 0.7f}, {"Volume_3D", 0.7f},    {"Motion_Mode", 1.0f}, {"Inertia", 0.0f},
        {"Inertia", 1.5f},   {"Render_Scale", 3.0f}, {"Material", gas},     {"Material", last},
        {"Studio_3D", 0.0f}, {"Motion_Mode", 0.0f},  {"Material", none},    {"Render_Scale", 1.0f},
    };
    int f = 0;
    long createdAfterFirst = 0;
    for (int sweep = 0; sweep < 2; ++sweep) {
        if (sweep == 1) createdAfterFirst = ffglex::GLObjects::CreatedCount();
        for (const auto& s : steps) {
            live.Set(s.param, s.value);
            Upload(f);
            live.Frame(input_.texture, f++);
        }
    }
    EXPECT_EQ(ffglex::GLObjects::CreatedCount(), createdAfterFirst) << "the second sweep created GL objects";
    EXPECT_EQ(live.Waits(), 0) << "a frame waited for a compiler";
    live.Stop();
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), before);

    // Started and never completed: everything goes at GL de-initialisation.
    HoldCompletion(true);
    Instance pending;
    ASSERT_TRUE(pending.Start(true));
    EXPECT_GE(ffglex::GLObjects::LiveCount() - before, atInit - before)
        << "the held instance started as many programs";
    pending.Stop();
    HoldCompletion(false);
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), before);
}

}  // namespace

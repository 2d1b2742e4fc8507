// The frame driver inside a real context, driven the way a host drives an instance: InitGL,
// ProcessOpenGL with the host's framebuffer bound, DeInitGL. Checks what reaches the main pass,
// what the driver leaves behind in the host's GL state, and that it allocates nothing in steady
// frames and leaks nothing at release.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effects/OMRA_Ryndel.h"
#include "ffgl/FFGLExtensions.h"
#include "framework/FXBase.h"
#include "framework/gpu/SharedTargetPool.h"
#include "tests/support/FrameHarness.h"
#include "tests/support/GLStateSnapshot.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/TestTarget.h"

using ffglex::GLObjects::CreatedCount;
using ffglex::GLObjects::LiveCount;

namespace {

// A tiny effect whose picture is whatever the test wants to see of the main pass's uniforms.
class ProbeEffect : public FXBase {
public:
    explicit ProbeEffect(const std::string& body, float scale = 1.0f) : scale_(scale) {
        FinishEffect("void main()\n{\n    fragColor = " + body + ";\n}\n", false, 0, 0);
    }
    GLuint Program() const { return shader.GetGLID(); }
    int fieldsReady = 0, beforeDraw = 0, afterDraw = 0;
    GLint programAtDraw = -1;

protected:
    float renderScaleFactor(int, int) override { return scale_; }
    void OnFieldsReady() override { ++fieldsReady; }
    void OnBeforeMainDraw() override {
        ++beforeDraw;
        glGetIntegerv(GL_CURRENT_PROGRAM, &programAtDraw);
    }
    void OnAfterMainDraw() override { ++afterDraw; }

private:
    float scale_;
};

using zeltest::SetParam;

// The host side of a test: its framebuffer (RGBA32F so uniforms can be read back exactly), a
// separate read framebuffer, a program of its own, a texture on unit 0, and one input texture.
struct Host {
    int width = 32, height = 18;
    zeltest::TestTarget target;  // the host framebuffer's colour
    GLuint drawFbo = 0, readFbo = 0, input = 0, boundTex = 0, hostSampler = 0;
    ffglex::FFGLShader program;
    FFGLTexture inputRecord{};
    FFGLTexture* inputs[1] = {&inputRecord};
    FFGLProcessGL frame{};

    bool Create(int w, int h, FFUInt32 inW, FFUInt32 inH, FFUInt32 hwW, FFUInt32 hwH) {
        width = w;
        height = h;
        const bool complete = target.Create(w, h, GL_RGBA32F);
        drawFbo = target.framebuffer;
        input = ffglex::GLObjects::GenTexture();
        glBindTexture(GL_TEXTURE_2D, input);
        // A half-transparent grey picture; only the used rectangle matters.
        std::vector<unsigned char> px(static_cast<size_t>(hwW) * hwH * 4, 96);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, hwW, hwH, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        boundTex = ffglex::GLObjects::GenTexture();
        glBindTexture(GL_TEXTURE_2D, boundTex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        hostSampler = ffglex::GLObjects::GenSampler();
        glSamplerParameteri(hostSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        readFbo = ffglex::GLObjects::GenFramebuffer();
        inputRecord = {inW, inH, hwW, hwH, input};
        frame = {1, inputs, drawFbo};
        return complete &&
               program.Compile("#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n",
                               "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n");
    }

    // The state a host has when it calls us.
    void Bind() const {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
        glViewport(0, 0, width, height);
        glUseProgram(program.GetGLID());
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, boundTex);
        // A sampler object of the host's on a unit the analysis passes read through their own.
        glBindSampler(1, hostSampler);
        glActiveTexture(GL_TEXTURE2);
        glClearColor(0.2f, 0.3f, 0.4f, 0.5f);
    }

    std::vector<float> Read() const { return target.Read(); }

    void Release() {
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindSampler(1, 0);
        glClearColor(0, 0, 0, 0);
        program.FreeGLResources();
        target.Release();
        drawFbo = 0;
        ffglex::GLObjects::DeleteFramebuffer(readFbo);
        ffglex::GLObjects::DeleteTexture(input);
        ffglex::GLObjects::DeleteTexture(boundTex);
        ffglex::GLObjects::DeleteSampler(hostSampler);
    }
};

// The host-visible state the driver must hand back: the shared snapshot (bindings of every unit,
// viewport, program, capabilities) plus the clear colour, which clearing our targets touches.
struct HostState {
    zeltest::GLStateSnapshot gl;
    GLfloat clear[4] = {};
    static HostState Capture() {
        HostState s{zeltest::GLStateSnapshot::Capture()};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clear);
        return s;
    }
};

void ExpectSameState(const HostState& before, const std::string& when) {
    const HostState now = HostState::Capture();
    const std::string diff = now.gl.DiffFrom(before.gl);
    EXPECT_TRUE(diff.empty()) << when << ": GL state changed:\n" << diff;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(now.clear[k], before.clear[k]) << when << " clear colour " << k;
}

}  // namespace

TEST(FrameDriver, MainPassGetsMaxUVFieldTexelAndBeatClock) {
    ZEL_REQUIRE_GL();
    const long live = LiveCount();
    Host host;
    ASSERT_TRUE(host.Create(32, 18, 1920, 1080, 2048, 2048));
    const long hostObjects = LiveCount() - live;
    {
        ProbeEffect fx("vec4(maxUV, fieldTexel.y * 270.0, beatClock)");
        ASSERT_TRUE(SetParam(fx, "Edge_Smooth", 0.0f));  // no stabilisation: keep the 2048 x 2048 input cheap
        const FFGLViewport stored{0, 0, 1920, 1080};
        ASSERT_EQ(fx.InitGL(&stored), FF_SUCCESS);
        fx.SetBeatInfo(120.0f, 0.25f);
        host.Bind();
        ASSERT_EQ(fx.ProcessOpenGL(&host.frame), FF_SUCCESS);
        const auto px = host.Read();
        for (int i : {0, (host.height / 2 * host.width + host.width / 2) * 4}) {
            EXPECT_FLOAT_EQ(px[i + 0], 0.9375f);
            EXPECT_FLOAT_EQ(px[i + 1], 0.52734375f);
            EXPECT_NEAR(px[i + 2], 1.0f, 1e-6f);
            EXPECT_FLOAT_EQ(px[i + 3], 0.25f);
        }
        const auto& facts = fx.GetLastFrame();
        EXPECT_EQ(facts.fieldSize, (framework::Size{480, 270}));
        EXPECT_EQ(facts.renderSize, (framework::Size{32, 18}));
        EXPECT_EQ(facts.destination, FXBase::Destination::Host);
        EXPECT_FALSE(facts.stabilised);
        EXPECT_EQ(facts.workingInput, host.input);
        EXPECT_EQ(fx.fieldsReady, 1);
        EXPECT_EQ(fx.beforeDraw, 1);
        EXPECT_EQ(fx.afterDraw, 1);
        EXPECT_EQ(static_cast<GLuint>(fx.programAtDraw), fx.Program());

        // The bar phase wraps: one bar counted.
        fx.SetBeatInfo(120.0f, 0.75f);
        ASSERT_EQ(fx.ProcessOpenGL(&host.frame), FF_SUCCESS);
        fx.SetBeatInfo(120.0f, 0.125f);
        ASSERT_EQ(fx.ProcessOpenGL(&host.frame), FF_SUCCESS);
        EXPECT_FLOAT_EQ(host.Read()[3], 1.125f);

        fx.DeInitGL();
        EXPECT_EQ(LiveCount(), live + hostObjects) << "the instance left GL objects behind";
    }
    host.Release();
    ZEL_EXPECT_NO_GL_ERROR("probe frames");
}

TEST(FrameDriver, FrameWithoutInputFailsAndTouchesNothing) {
    ZEL_REQUIRE_GL();
    Host host;
    ASSERT_TRUE(host.Create(32, 18, 32, 18, 32, 18));
    ProbeEffect fx("vec4(1.0)");
    const FFGLViewport stored{0, 0, 32, 18};
    ASSERT_EQ(fx.InitGL(&stored), FF_SUCCESS);
    host.Bind();
    const HostState before = HostState::Capture();
    const long live = LiveCount(), created = CreatedCount();

    FFGLTexture* none[1] = {nullptr};
    FFGLProcessGL noCount{0, host.inputs, host.drawFbo};
    FFGLProcessGL noArray{1, nullptr, host.drawFbo};
    FFGLProcessGL noRecord{1, none, host.drawFbo};
    for (FFGLProcessGL* f : {&noCount, &noArray, &noRecord}) {
        EXPECT_EQ(fx.RenderFrame(f), FF_FAIL);
        EXPECT_EQ(fx.ProcessOpenGL(f), FF_FAIL);
    }
    EXPECT_EQ(fx.RenderFrame(nullptr), FF_FAIL);
    ExpectSameState(before, "after frames without input");
    EXPECT_EQ(LiveCount(), live);
    EXPECT_EQ(CreatedCount(), created);
    EXPECT_FALSE(fx.Field().RawField().Exists());
    EXPECT_EQ(fx.Field().AllocatedSize(), (framework::Size{0, 0}));
    EXPECT_EQ(fx.Input().StabWarm(), 2);
    EXPECT_FALSE(fx.Input().Active());
    EXPECT_EQ(fx.Physics().Interval().LastHostTime(), -1.0);
    EXPECT_EQ(fx.fieldsReady + fx.beforeDraw, 0);

    fx.DeInitGL();
    host.Release();
}

TEST(FrameDriver, RingEffectKeepsHostStateAndAllocatesNothingInSteadyFrames) {
    ZEL_REQUIRE_GL();
    const long live = LiveCount();
    const size_t poolEntries = framework::SharedTargetEntryCount();
    Host host;
    ASSERT_TRUE(host.Create(40, 24, 60, 34, 64, 64));
    const long hostObjects = LiveCount() - live;
    host.Bind();  // a generated framebuffer name becomes an object only when first bound
    const zeltest::GLNameCounts namesBefore = zeltest::CountLiveGLNames();
    {
        OMRA_Ryndel fx;
        ASSERT_TRUE(
            SetParam(fx, "Motion_Mode", 1.0f));  // reveal on: stabilisation, reveal program and history
        const FFGLViewport stored{0, 0, 40, 24};
        ASSERT_EQ(fx.InitGL(&stored), FF_SUCCESS);
        long createdAfterSecond = 0;
        for (int f = 1; f <= 10; ++f) {
            fx.SetTime(f / 30.0);
            host.Bind();
            glViewport(3, 2, 34, 20);  // a host viewport that is not at the origin
            const HostState before = HostState::Capture();
            ASSERT_EQ(fx.ProcessOpenGL(&host.frame), FF_SUCCESS) << "frame " << f;
            ExpectSameState(before, "frame " + std::to_string(f));
            if (f == 2) createdAfterSecond = CreatedCount();
        }
        EXPECT_EQ(CreatedCount(), createdAfterSecond) << "steady frames created GL objects";

        const auto& facts = fx.GetLastFrame();
        EXPECT_TRUE(facts.stabilised);
        EXPECT_TRUE(facts.revealPass);
        EXPECT_EQ(facts.workingInput, fx.Input().StabPair().Newest().texture);
        EXPECT_EQ(facts.renderSize, (framework::Size{34, 20}));
        EXPECT_EQ(fx.Input().StabSizeNow(), (framework::Size{64, 64}));
        EXPECT_TRUE(fx.Input().RevealPair().BothExist());
        EXPECT_TRUE(fx.Physics().InertiaTarget().Exists());
        EXPECT_TRUE(fx.Field().MotionPair().BothExist());
        EXPECT_EQ(fx.Physics().Warm(), 0);
        EXPECT_NEAR(fx.Physics().Interval().Value(), 1.0f / 30.0f, 1e-5f);

        // The picture is finite everywhere.
        const auto px = host.Read();
        bool finite = true;
        for (float v : px) finite = finite && std::isfinite(v);
        EXPECT_TRUE(finite);

        fx.DeInitGL();
        EXPECT_EQ(LiveCount(), live + hostObjects) << "ReleaseFramework left GL objects behind";
        EXPECT_FALSE(fx.Input().StabPair()[0].Exists());
        EXPECT_EQ(fx.Field().AllocatedSize(), (framework::Size{0, 0}));
        EXPECT_FALSE(fx.Input().Active());

        // A second GL initialisation rebuilds everything on its first frame.
        ASSERT_EQ(fx.InitGL(&stored), FF_SUCCESS);
        host.Bind();
        ASSERT_EQ(fx.ProcessOpenGL(&host.frame), FF_SUCCESS);
        EXPECT_TRUE(fx.Field().RawField().Exists());
        fx.DeInitGL();
        EXPECT_EQ(LiveCount(), live + hostObjects);
    }
    EXPECT_EQ(zeltest::CountLiveGLNames(), namesBefore) << "asked of the context itself";
    EXPECT_EQ(framework::SharedTargetEntryCount(), poolEntries);
    host.Release();
    ZEL_EXPECT_NO_GL_ERROR("ring frames");
}

// The driver knows what it bound within one frame call only. Between calls a host binds what it
// likes: its own program with uniforms of its own, other textures on every unit the passes use,
// another active unit. The next frame must neither skip a binding it needs nor draw with anything
// of the host's: its picture is the picture of an instance whose host left everything alone.
TEST(FrameDriver, WhatAHostBindsBetweenFramesNeverReachesTheNextFrame) {
    ZEL_REQUIRE_GL();
    const long live = LiveCount();
    Host quiet, busy;
    ASSERT_TRUE(quiet.Create(40, 24, 60, 34, 64, 64));
    ASSERT_TRUE(busy.Create(40, 24, 60, 34, 64, 64));
    // A performer: an opaque disc on a transparent ground, so the mask field has a shape to lose.
    std::vector<unsigned char> disc(64 * 64 * 4, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if ((x - 30) * (x - 30) + (y - 17) * (y - 17) < 120)
                for (int c = 0; c < 4; ++c) disc[(y * 64 + x) * 4 + c] = c == 3 ? 255 : 200;
    for (const Host* h : {&quiet, &busy}) {
        glBindTexture(GL_TEXTURE_2D, h->input);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, disc.data());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    ffglex::FFGLShader hostProgram;
    ASSERT_TRUE(hostProgram.Compile("#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n",
                                    "#version 410 core\nuniform vec4 b[16];\nout vec4 c;\n"
                                    "void main() { c = b[0] + b[15]; }\n"))
        << hostProgram.LastError();
    const std::vector<float> nines(16 * 4, 9.0f);
    // What the busy host leaves on every unit: a performer of its own, elsewhere.
    zeltest::TestTarget junk;
    const auto other = zeltest::MakeImage(64, 64, [](int x, int y, float* o) {
        const bool in = (x - 48) * (x - 48) + (y - 40) * (y - 40) < 150;
        o[0] = o[3] = in ? 1.0f : 0.0f;
        o[1] = o[2] = 0.0f;
    });
    ASSERT_TRUE(junk.Create(64, 64, GL_RGBA8, other.data()));
    // Reveal, relief and motion: every analysis pass and the most units. No stabilisation: the
    // host's own input is the first texture of a frame and the last of the one before.
    const std::vector<std::pair<const char*, float>> scenes[] = {
        {{"Motion_Mode", 1.0f}, {"Studio_3D", 0.8f}},
        {{"Edge_Smooth", 0.0f}},
    };
    for (const auto& scene : scenes) {
        SCOPED_TRACE(scene.front().first);
        OMRA_Ryndel calm, meddled;
        for (OMRA_Ryndel* fx : {&calm, &meddled}) {
            for (const auto& [name, value] : scene) ASSERT_TRUE(SetParam(*fx, name, value));
            const FFGLViewport stored{0, 0, 40, 24};
            ASSERT_EQ(fx->InitGL(&stored), FF_SUCCESS);
        }
        // One instance after the other, so each frame follows a frame of the same instance.
        std::vector<std::vector<float>> pictures;
        for (int f = 1; f <= 6; ++f) {
            calm.SetTime(f / 30.0);
            quiet.Bind();
            ASSERT_EQ(calm.ProcessOpenGL(&quiet.frame), FF_SUCCESS);
            pictures.push_back(quiet.Read());
        }
        for (int f = 1; f <= 6; ++f) {
            meddled.SetTime(f / 30.0);
            busy.Bind();
            glUseProgram(hostProgram.GetGLID());
            glUniform4fv(glGetUniformLocation(hostProgram.GetGLID(), "b"), 16, nines.data());
            for (GLuint unit : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 15u}) {
                glActiveTexture(GL_TEXTURE0 + unit);
                glBindTexture(GL_TEXTURE_2D, junk.texture);
            }
            glActiveTexture(GL_TEXTURE5);
            ASSERT_EQ(meddled.ProcessOpenGL(&busy.frame), FF_SUCCESS);
            EXPECT_EQ(busy.Read(), pictures[f - 1]) << "frame " << f;
        }
        calm.DeInitGL();
        meddled.DeInitGL();
    }
    glUseProgram(0);
    hostProgram.FreeGLResources();
    junk.Release();
    quiet.Release();
    busy.Release();
    EXPECT_EQ(LiveCount(), live);
    ZEL_EXPECT_NO_GL_ERROR("a busy host");
}

// How many threads compile shaders is a setting of the whole context, so it stays the host's: GL
// initialisation starts its programs in the background without touching it.
TEST(FrameDriver, TheHostsLimitOnCompilerThreadsStays) {
    ZEL_REQUIRE_GL();
    ASSERT_TRUE(ffglex::ParallelCompile::Available()) << "this context compiles in the background";
    ASSERT_TRUE(glMaxShaderCompilerThreadsKHR != nullptr);
    GLint initial = 0;
    glGetIntegerv(GL_MAX_SHADER_COMPILER_THREADS_KHR, &initial);
    glMaxShaderCompilerThreadsKHR(2);
    {
        OMRA_Ryndel fx;
        const FFGLViewport stored{0, 0, 40, 24};
        ASSERT_EQ(fx.InitGL(&stored), FF_SUCCESS);
        EXPECT_TRUE(fx.BackgroundCompile());
        GLint now = 0;
        glGetIntegerv(GL_MAX_SHADER_COMPILER_THREADS_KHR, &now);
        EXPECT_EQ(now, 2);
        fx.DeInitGL();
    }
    glMaxShaderCompilerThreadsKHR(static_cast<GLuint>(initial));
    ZEL_EXPECT_NO_GL_ERROR("compiler threads");
}

TEST(FrameDriver, ScaledFramesShareOneTargetAndBlitUp) {
    ZEL_REQUIRE_GL();
    const long live = LiveCount();
    const size_t poolEntries = framework::SharedTargetEntryCount();
    Host host;
    ASSERT_TRUE(host.Create(64, 36, 64, 36, 64, 36));
    const long hostObjects = LiveCount() - live;
    const char* body = "vec4(resolution / 100.0, 0.5, 1.0)";
    {
        ProbeEffect a(body, 0.5f), b(body, 0.5f), full(body, 0.999f);
        const FFGLViewport stored{0, 0, 64, 36};
        for (ProbeEffect* fx : {&a, &b, &full}) {
            ASSERT_TRUE(SetParam(*fx, "Edge_Smooth", 0.0f));
            ASSERT_EQ(fx->InitGL(&stored), FF_SUCCESS);
        }
        for (ProbeEffect* fx : {&a, &b}) {
            host.Bind();
            const HostState before = HostState::Capture();
            ASSERT_EQ(fx->ProcessOpenGL(&host.frame), FF_SUCCESS);
            ExpectSameState(before, "scaled frame");
            EXPECT_EQ(fx->GetLastFrame().destination, FXBase::Destination::ScaleTarget);
            EXPECT_EQ(fx->Deliver().ScaleTargetSize(), (framework::Size{32, 18}));
            // The main pass saw the render size; the blit brought the picture back to 64 x 36.
            const auto px = host.Read();
            for (int i : {0, ((host.height - 1) * host.width + host.width - 1) * 4}) {
                EXPECT_NEAR(px[i + 0], 0.32f, 0.003f);
                EXPECT_NEAR(px[i + 1], 0.18f, 0.003f);
                EXPECT_NEAR(px[i + 2], 0.5f, 0.003f);
                EXPECT_FLOAT_EQ(px[i + 3], 1.0f);
            }
        }
        EXPECT_EQ(framework::SharedTargetEntryCount(), poolEntries + 1);
        EXPECT_EQ(framework::SharedTargetRefCount(a.Deliver().ScaleSlot()), 2);
        EXPECT_EQ(a.Deliver().ScaleSlot().Target(), b.Deliver().ScaleSlot().Target());

        // 0.999 counts as full size: straight into the host, with the stored viewport's resolution.
        host.Bind();
        ASSERT_EQ(full.ProcessOpenGL(&host.frame), FF_SUCCESS);
        EXPECT_EQ(full.GetLastFrame().destination, FXBase::Destination::Host);
        EXPECT_TRUE(full.Deliver().ScaleSlot().Empty());
        EXPECT_NEAR(host.Read()[0], 0.64f, 1e-6f);

        a.DeInitGL();
        EXPECT_EQ(framework::SharedTargetRefCount(b.Deliver().ScaleSlot()), 1);
        b.DeInitGL();
        full.DeInitGL();
        EXPECT_EQ(framework::SharedTargetEntryCount(), poolEntries);
        EXPECT_EQ(LiveCount(), live + hostObjects);
    }
    host.Release();
    ZEL_EXPECT_NO_GL_ERROR("scaled frames");
}

TEST(FrameDriver, NewStoredAspectRecreatesTheFieldTargets) {
    ZEL_REQUIRE_GL();
    Host host;
    ASSERT_TRUE(host.Create(18, 32, 18, 32, 18, 32));
    ProbeEffect fx("vec4(fieldTexel, 0.0, 1.0)");
    const FFGLViewport wide{0, 0, 1920, 1080}, tall{0, 0, 1080, 1920};
    ASSERT_EQ(fx.InitGL(&wide), FF_SUCCESS);
    for (double t : {1.0, 1.02, 1.04}) {
        fx.SetTime(t);
        host.Bind();
        ASSERT_EQ(fx.ProcessOpenGL(&host.frame), FF_SUCCESS);
    }
    EXPECT_EQ(fx.Field().MaskPair().Newest().height, 270);
    EXPECT_EQ(fx.Physics().Warm(), 0);
    EXPECT_NEAR(fx.Physics().Interval().Value(), 0.02f, 1e-5f);

    ASSERT_EQ(fx.Resize(&tall), FF_SUCCESS);
    fx.SetTime(1.06);
    host.Bind();
    ASSERT_EQ(fx.ProcessOpenGL(&host.frame), FF_SUCCESS);
    for (const framework::RenderTarget* t :
         {&fx.Field().RawField(), &fx.Field().Scratch(), &fx.Field().MaskPair()[0],
          &fx.Physics().PhysPair()[1], &fx.Physics().SpringPair()[0], &fx.Field().MotionPair()[1],
          &fx.Physics().InertiaTarget()}) {
        EXPECT_EQ(t->width, 480);
        EXPECT_EQ(t->height, 853);
    }
    // New targets restart the temporal passes and the frame interval.
    EXPECT_EQ(fx.Physics().Warm(), 1);
    EXPECT_EQ(fx.Field().FieldWarm(), 1);
    EXPECT_EQ(fx.Field().MotionWarm(), 1);
    EXPECT_FLOAT_EQ(fx.Physics().Interval().Value(), 1.0f / 60.0f);
    EXPECT_NEAR(host.Read()[1], 1.0f / 853.0f, 1e-9f);

    fx.DeInitGL();
    host.Release();
    ZEL_EXPECT_NO_GL_ERROR("resize");
}

TEST(FrameDriver, TallStoredViewportsGetABoundedFieldAndRender) {
    ZEL_REQUIRE_GL();
    Host host;
    ASSERT_TRUE(host.Create(16, 16, 16, 16, 16, 16));
    ProbeEffect fx("vec4(1.0)");
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // 480 x (480 x aspect) would be taller than any texture for the first, beyond any int for the
    // second; a 3x400 strip would need 64000 rows. Each gets a field whose longer side is 2048.
    struct Case {
        FFGLViewport stored;
        framework::Size field;
    } const cases[] = {
        {{0, 0, 1, static_cast<FFUInt32>(maxSize)}, {16, 2048}},
        {{0, 0, 1, 4000000000u}, {16, 2048}},
        {{0, 0, 3, 400}, {16, 2048}},
        {{0, 0, 100, 1000}, {205, 2048}},
        {{0, 0, 16, 16}, {480, 480}},
    };
    const long base = LiveCount();
    ASSERT_EQ(fx.InitGL(&cases[0].stored), FF_SUCCESS);
    int frames = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored.width) + "x" + std::to_string(c.stored.height));
        ASSERT_EQ(fx.Resize(&c.stored), FF_SUCCESS);
        host.Bind();
        const HostState before = HostState::Capture();
        EXPECT_EQ(fx.ProcessOpenGL(&host.frame), FF_SUCCESS);
        ExpectSameState(before, "tall field frame");
        EXPECT_EQ(fx.beforeDraw, ++frames) << "the main pass drew";
        EXPECT_EQ(fx.GetLastFrame().fieldSize, c.field);
        EXPECT_EQ(fx.Field().MaskPair().Newest().width, c.field.width);
        EXPECT_EQ(fx.Field().MaskPair().Newest().height, c.field.height);
    }
    ZEL_EXPECT_NO_GL_ERROR("tall field frames");
    fx.DeInitGL();
    EXPECT_EQ(LiveCount(), base);
    host.Release();
}

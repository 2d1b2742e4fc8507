// Render scale, the pass timer and the performance monitor inside a real context, driven the way
// a host drives an instance. The scale comes from the "Render_Scale" parameter through the
// framework's own policy (nothing pinned): the scaled picture must come back filling exactly the
// host's viewport, with the host's state as it was and no GL objects made in steady frames.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ffgl/FFGLExtensions.h"
#include "framework/FXBase.h"
#include "framework/PassTimer.h"
#include "framework/PerfMonitor.h"
#include "framework/gpu/SharedTargetPool.h"
#include "tests/support/GLStateSnapshot.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/TestTarget.h"

using ffglex::GLObjects::CreatedCount;
using ffglex::GLObjects::LiveCount;

namespace {

// The picture is the position in the output: red = x, green = y across the whole picture. Any
// border, offset or partial cover of the viewport shows up as a wrong colour somewhere.
class GradientEffect : public FXBase {
public:
    GradientEffect() {
        FinishEffect("void main()\n{\n    fragColor = vec4(i_uv / maxUV, 0.25, 1.0);\n}\n", false, 0, 0);
    }
    bool Set(const char* name, float value) {
        for (FFUInt32 i = 0; i < GetNumParams(); ++i) {
            if (std::string(GetParamName(i)) == name) return SetFloatParameter(i, value) == FF_SUCCESS;
        }
        return false;
    }
};

// The stored viewport only sets the size of the field passes (480 x 480 * h / w); a flat one
// keeps them at 480 x 16, cheap on a software renderer. The render size follows the GL viewport.
const FFGLViewport kFlatStored{0, 0, 480, 16};

// The host: an RGBA8 framebuffer of fbW x fbH (as hosts render), a program and texture of its
// own bound, and an opaque input texture of the viewport's size.
struct Host {
    zeltest::TestTarget target;
    GLuint input = 0, boundTex = 0;
    ffglex::FFGLShader program;
    FFGLTexture inputRecord{};
    FFGLTexture* inputs[1] = {&inputRecord};
    FFGLProcessGL frame{};
    GLint vp[4] = {0, 0, 0, 0};

    bool Create(int fbW, int fbH, int inW, int inH) {
        const bool complete = target.Create(fbW, fbH, GL_RGBA8);
        input = ffglex::GLObjects::GenTexture();
        glBindTexture(GL_TEXTURE_2D, input);
        std::vector<unsigned char> px(static_cast<size_t>(inW) * inH * 4, 255);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, inW, inH, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        boundTex = ffglex::GLObjects::GenTexture();
        glBindTexture(GL_TEXTURE_2D, boundTex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        inputRecord = {static_cast<FFUInt32>(inW), static_cast<FFUInt32>(inH), static_cast<FFUInt32>(inW),
                       static_cast<FFUInt32>(inH), input};
        frame = {1, inputs, target.framebuffer};
        return complete &&
               program.Compile("#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n",
                               "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n");
    }
    // What a host has bound when it calls: its framebuffer with a marker colour everywhere, its
    // viewport, its program and a texture on the active unit.
    void Bind(int x, int y, int w, int h) {
        target.Fill(0.0f, 0.0f, 1.0f, 0.5f);
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        vp[0] = x, vp[1] = y, vp[2] = w, vp[3] = h;
        glViewport(x, y, w, h);
        glUseProgram(program.GetGLID());
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, boundTex);
    }
    void Unbind() {
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
    }
    void Release() {
        Unbind();
        program.FreeGLResources();
        target.Release();
        ffglex::GLObjects::DeleteTexture(input);
        ffglex::GLObjects::DeleteTexture(boundTex);
    }
};

// Largest difference between the picture inside the viewport and the gradient over the
// viewport; and whether every pixel outside the viewport kept the host's marker colour.
struct Coverage {
    float worstInside = 0.0f;
    bool outsideUntouched = true;
    std::string where;
};
Coverage Check(const Host& host) {
    const auto px = host.target.Read();
    Coverage c;
    const int W = host.target.width, H = host.target.height;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const float* p = &px[(static_cast<size_t>(y) * W + x) * 4];
            const bool inside = x >= host.vp[0] && x < host.vp[0] + host.vp[2] && y >= host.vp[1] &&
                                y < host.vp[1] + host.vp[3];
            if (!inside) {
                if (std::fabs(p[2] - 1.0f) > 0.01f || std::fabs(p[3] - 0.5f) > 0.01f)
                    c.outsideUntouched = false;
                continue;
            }
            const float u = (x - host.vp[0] + 0.5f) / host.vp[2], v = (y - host.vp[1] + 0.5f) / host.vp[3];
            const float d = std::max(
                {std::fabs(p[0] - u), std::fabs(p[1] - v), std::fabs(p[2] - 0.25f), std::fabs(p[3] - 1.0f)});
            if (d > c.worstInside) {
                c.worstInside = d;
                c.where = std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    return c;
}

TEST(RenderScaleFrames, EveryOptionFillsTheHostViewportAndKeepsTheHostState) {
    ZEL_REQUIRE_GL();
    const long live = LiveCount();
    const size_t poolEntries = framework::SharedTargetEntryCount();
    Host host;
    const int vx = 8, vy = 4, vw = 96, vh = 64;
    ASSERT_TRUE(host.Create(112, 72, vw, vh));
    const long hostObjects = LiveCount() - live;
    struct Case {
        const char* label;
        float option;
        float scale;
        int rw, rh;
        FXBase::Destination destination;
    } const cases[] = {
        {"Auto", 0.0f, 1.0f, 96, 64, FXBase::Destination::Host},
        {"Full", 1.0f, 1.0f, 96, 64, FXBase::Destination::Host},
        {"75%", 2.0f, 0.75f, 72, 48, FXBase::Destination::ScaleTarget},
        {"50%", 3.0f, 0.5f, 48, 32, FXBase::Destination::ScaleTarget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GradientEffect fx;
        ASSERT_TRUE(fx.Set("Render_Scale", c.option));
        ASSERT_TRUE(fx.Set("Inertia", 0.0f));  // the picture is exactly the sampling position
        ASSERT_EQ(fx.InitGL(&kFlatStored), FF_SUCCESS);
        long createdWarm = 0;
        for (int f = 1; f <= 4; ++f) {
            fx.SetTime(f / 30.0);
            host.Bind(vx, vy, vw, vh);
            const auto before = zeltest::GLStateSnapshot::Capture();
            ASSERT_EQ(fx.ProcessOpenGL(&host.frame), FF_SUCCESS);
            EXPECT_GL_STATE_UNCHANGED(before);
            if (f == 2) createdWarm = CreatedCount();
        }
        EXPECT_EQ(CreatedCount(), createdWarm) << "steady frames created GL objects";
        const auto& facts = fx.GetLastFrame();
        EXPECT_FLOAT_EQ(facts.scale, c.scale);
        EXPECT_EQ(facts.renderSize, (framework::Size{c.rw, c.rh}));
        EXPECT_EQ(facts.destination, c.destination);
        // Stabilisation runs (the default edge smoothing) at the render size while scaled.
        EXPECT_TRUE(facts.stabilised);
        EXPECT_EQ(fx.Input().StabSizeNow(), (framework::Size{c.rw, c.rh}));

        // The linear blit reproduces a linear gradient up to half a render texel at the edges,
        // plus the 8-bit steps of the scale target and the host's framebuffer.
        const Coverage cov = Check(host);
        EXPECT_TRUE(cov.outsideUntouched) << "drew outside the host viewport";
        EXPECT_LT(cov.worstInside, 0.5f / c.rw + 2.5f / 255.0f) << "worst at " << cov.where;

        fx.DeInitGL();
        EXPECT_EQ(framework::SharedTargetEntryCount(), poolEntries);
        EXPECT_EQ(LiveCount(), live + hostObjects) << "release left GL objects behind";
    }
    host.Release();
    ZEL_EXPECT_NO_GL_ERROR("render scale options");
}

// The gradient effect at a scale the test pins, for the edges of the policy's range.
class PinnedGradient : public GradientEffect {
public:
    explicit PinnedGradient(float scale) : scale_(scale) {}

protected:
    float renderScaleFactor(int, int) override { return scale_; }

private:
    float scale_;
};

TEST(RenderScaleFrames, JustBelowFullGoesThroughTheBlitAndTinyOutputsKeepSixteenPixels) {
    ZEL_REQUIRE_GL();
    Host host;
    ASSERT_TRUE(host.Create(112, 72, 96, 64));
    struct Case {
        float scale;
        int vw, vh;
        int rw, rh;
        FXBase::Destination destination;
    } const cases[] = {
        {0.999f, 96, 64, 96, 64, FXBase::Destination::Host},
        // Rounds to the same size as the viewport, yet below 0.999 it is the scaled path.
        {0.998f, 96, 64, 96, 64, FXBase::Destination::ScaleTarget},
        // 10 x 6 would be the half size; each side keeps at least 16 pixels.
        {0.5f, 20, 12, 16, 16, FXBase::Destination::ScaleTarget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        PinnedGradient fx(c.scale);
        ASSERT_TRUE(fx.Set("Inertia", 0.0f));
        ASSERT_EQ(fx.InitGL(&kFlatStored), FF_SUCCESS);
        for (int f = 0; f < 2; ++f) {
            host.Bind(5, 3, c.vw, c.vh);
            const auto before = zeltest::GLStateSnapshot::Capture();
            ASSERT_EQ(fx.ProcessOpenGL(&host.frame), FF_SUCCESS);
            EXPECT_GL_STATE_UNCHANGED(before);
        }
        EXPECT_EQ(fx.GetLastFrame().renderSize, (framework::Size{c.rw, c.rh}));
        EXPECT_EQ(fx.GetLastFrame().destination, c.destination);
        const Coverage cov = Check(host);
        EXPECT_TRUE(cov.outsideUntouched) << "drew outside the host viewport";
        // A 16-texel picture stretched over fewer pixels samples between texels: allow one texel.
        EXPECT_LT(cov.worstInside, 1.0f / c.rw + 2.5f / 255.0f) << "worst at " << cov.where;
        fx.DeInitGL();
    }
    host.Release();
    ZEL_EXPECT_NO_GL_ERROR("scale edges");
}

TEST(RenderScaleFrames, AutoCapsAHugeViewportAtTheFourKPixelCount) {
    // A 5120x2880 viewport on a small framebuffer (GL clips the rest): Auto renders 3840x2160 and
    // the blit stretches it over the whole viewport, so the visible corner shows the gradient's
    // start at the viewport's own scale.
    ZEL_REQUIRE_GL();
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    ASSERT_GE(dims[0], 5120);
    ASSERT_GE(dims[1], 2880);
    Host host;
    ASSERT_TRUE(host.Create(64, 48, 64, 48));
    GradientEffect fx;
    ASSERT_TRUE(fx.Set("Inertia", 0.0f));
    ASSERT_TRUE(fx.Set("Edge_Smooth", 0.0f));
    ASSERT_EQ(fx.InitGL(&kFlatStored), FF_SUCCESS);
    host.Bind(0, 0, 5120, 2880);
    const auto before = zeltest::GLStateSnapshot::Capture();
    ASSERT_EQ(fx.ProcessOpenGL(&host.frame), FF_SUCCESS);
    EXPECT_GL_STATE_UNCHANGED(before);
    EXPECT_FLOAT_EQ(fx.GetLastFrame().scale, 0.75f);
    EXPECT_EQ(fx.GetLastFrame().renderSize, (framework::Size{3840, 2160}));
    EXPECT_EQ(fx.GetLastFrame().destination, FXBase::Destination::ScaleTarget);
    const auto px = host.target.Read();
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{63, 0}, std::pair{20, 47}}) {
        const float* p = &px[(static_cast<size_t>(y) * 64 + x) * 4];
        EXPECT_NEAR(p[0], (x + 0.5f) / 5120.0f, 1.5f / 255.0f) << x << "," << y;
        EXPECT_NEAR(p[1], (y + 0.5f) / 2880.0f, 1.5f / 255.0f) << x << "," << y;
        EXPECT_NEAR(p[3], 1.0f, 1e-6f);
    }
    fx.DeInitGL();
    host.Release();
    ZEL_EXPECT_NO_GL_ERROR("auto at 5120x2880");
}

// The eight numbers of a "passes ms:" line, in slot order; empty when the line has another form.
std::vector<double> PassValues(const std::string& line) {
    static const char* names[] = {"stab", "fields", "hist", "pre", "state", "main", "blit", "debris"};
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word != "passes") return {};
    in >> word;
    if (word != "ms:") return {};
    std::vector<double> v;
    for (const char* n : names) {
        double x = 0.0;
        if (!(in >> word) || word != n || !(in >> x)) return {};
        v.push_back(x);
    }
    if (in >> word) return {};
    return v;
}

TEST(PassTimerFrames, EachSlotSeesExactlyItsOwnPasses) {
    // Counting primitives instead of time makes every slot's content exact: each pass draws the
    // two triangles of the screen quad. A slot that collected a neighbour's pass, or a timer that
    // printed at another period, shows up as a wrong count.
    ZEL_REQUIRE_GL();
    std::vector<std::string> lines;
    framework::PassTimer counter(
        true, [&](const std::string& l) { lines.push_back(l); }, GL_PRIMITIVES_GENERATED, 1.0);
    framework::PassTimer::Substitute(&counter);
    Host host;
    ASSERT_TRUE(host.Create(64, 40, 64, 40));
    {
        GradientEffect fx;
        ASSERT_TRUE(fx.Set("Render_Scale", 1.0f));  // "Full"
        ASSERT_EQ(fx.InitGL(&kFlatStored), FF_SUCCESS);
        for (int f = 0; f < 59; ++f) {
            fx.SetTime(f / 30.0);
            host.Bind(0, 0, 64, 40);
            ASSERT_EQ(fx.ProcessOpenGL(&host.frame), FF_SUCCESS);
        }
        ASSERT_EQ(lines.size(), 1u) << "one line per 30 frames";
        // Stabilisation 1 pass; fields: downsample (writing the motion field too, with the motion
        // group), two blurs, stabiliser, the physics (the map of empty tiles and its growth, the
        // signal, then one pass writing both halves), and the fill of the empty tiles, which draws
        // the quad once per map texel; main 1; no blit at full size; no debris.
        const framework::RenderTarget& map = fx.Physics().EmptyMap();
        const double fieldPrimitives = 2.0 * (4 + 4) + 2.0 * map.width * map.height;
        const std::vector<double> full = PassValues(lines[0]);
        ASSERT_EQ(full.size(), 8u) << lines[0];
        const std::vector<double> expectFull = {2, fieldPrimitives, 0, 0, 0, 2, 0, 0};
        EXPECT_EQ(full, expectFull) << lines[0];

        ASSERT_TRUE(fx.Set("Render_Scale", 3.0f));  // "50%": the blit slot now has its one pass
        for (int f = 59; f < 90; ++f) {
            fx.SetTime(f / 30.0);
            host.Bind(0, 0, 64, 40);
            ASSERT_EQ(fx.ProcessOpenGL(&host.frame), FF_SUCCESS);
        }
        ASSERT_EQ(lines.size(), 3u);
        // The 60th frame was the first at 50%: that window mixes one frame of the old setting.
        const std::vector<double> half = PassValues(lines[2]);
        const std::vector<double> expectHalf = {2, fieldPrimitives, 0, 0, 0, 2, 2, 0};
        EXPECT_EQ(half, expectHalf) << lines[2];
        fx.DeInitGL();
    }
    framework::PassTimer::Substitute(nullptr);
    counter.Release();
    host.Release();
    ZEL_EXPECT_NO_GL_ERROR("pass counting");
}

TEST(PassTimerFrames, TimeLinesHaveTheLoggedFormatAndTheTimerCleansUp) {
    ZEL_REQUIRE_GL();
    const long live = LiveCount();
    std::vector<std::string> lines;
    framework::PassTimer timer(true, [&](const std::string& l) { lines.push_back(l); });
    framework::PassTimer::Substitute(&timer);
    Host host;
    ASSERT_TRUE(host.Create(64, 40, 64, 40));
    const long hostObjects = LiveCount() - live;
    {
        GradientEffect fx;
        ASSERT_EQ(fx.InitGL(&kFlatStored), FF_SUCCESS);
        for (int f = 0; f < 30; ++f) {
            host.Bind(0, 0, 64, 40);
            ASSERT_EQ(fx.ProcessOpenGL(&host.frame), FF_SUCCESS);
        }
        fx.DeInitGL();
    }
    framework::PassTimer::Substitute(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<double> v = PassValues(lines[0]);
    ASSERT_EQ(v.size(), 8u) << lines[0];
    for (double x : v) EXPECT_GE(x, 0.0) << lines[0];
    EXPECT_EQ(lines[0].back(), '\n');
    EXPECT_EQ(timer.FrameCount(), 30);
    // Eight queries where they time the work; none where the timer waits and reads the clock.
    const bool queries = timer.MeasuredWith() == framework::PassTimer::Method::Queries;
    EXPECT_EQ(queries, framework::PassTimer::QueriesTimeTheWork(
                           reinterpret_cast<const char*>(glGetString(GL_RENDERER))));
    EXPECT_EQ(LiveCount(), live + hostObjects + (queries ? framework::PassTimer::kSlots : 0))
        << "the timer's queries";
    timer.Release();
    EXPECT_EQ(LiveCount(), live + hostObjects);
    host.Release();
    ZEL_EXPECT_NO_GL_ERROR("pass timer");
}

// Where the renderer's time queries do not time the work (llvmpipe), each slot is the clock's
// advance from its start to the next start (or the end of the frame), read after the renderer has
// finished; a clock that advances by known steps shows every slot's own share, averaged over the
// 30 frames of a line. Elsewhere the same timer measures with its queries.
TEST(PassTimerFrames, SlotsBetweenFinishesWhereQueriesDoNotTimeTheWork) {
    ZEL_REQUIRE_GL();
    const long live = LiveCount();
    // Clock readings within one frame: at the start of each slot 0..7, then at the frame's end.
    const double steps[9] = {0.0, 2.0, 2.0, 2.5, 2.5, 2.5, 9.0, 9.0, 10.0};
    int call = 0;
    auto clock = [&] {
        const double t = 100.0 * (call / 9) + steps[call % 9];
        ++call;
        return t;
    };
    std::vector<std::string> lines;
    framework::PassTimer timer(
        true, [&](const std::string& l) { lines.push_back(l); }, GL_TIME_ELAPSED, 1e6, clock);
    for (int f = 0; f < 30; ++f) {
        for (int slot = 0; slot < framework::PassTimer::kSlots; ++slot) timer.Start(slot);
        timer.EndFrame();
    }
    ASSERT_EQ(lines.size(), 1u);
    if (framework::PassTimer::QueriesTimeTheWork(reinterpret_cast<const char*>(glGetString(GL_RENDERER)))) {
        EXPECT_EQ(timer.MeasuredWith(), framework::PassTimer::Method::Queries);
        EXPECT_EQ(call, 0) << "a renderer whose queries time the work is timed by them";
        EXPECT_EQ(LiveCount(), live + framework::PassTimer::kSlots);
    } else {
        EXPECT_EQ(timer.MeasuredWith(), framework::PassTimer::Method::FinishAndClock);
        EXPECT_EQ(PassValues(lines[0]), (std::vector<double>{2, 0, 0.5, 0, 0, 6.5, 0, 1})) << lines[0];
        EXPECT_EQ(LiveCount(), live) << "no queries made";
    }
    timer.Release();
    EXPECT_EQ(LiveCount(), live);
    ZEL_EXPECT_NO_GL_ERROR("clocked pass timer");
}

// Real GL timestamps, with every read checked against the GL first: a read of a result the GL
// does not have yet is a read that waits.
class CheckedTimestamps : public framework::GpuTimestamps {
public:
    GLuint Create() override { return framework::GLTimestamps().Create(); }
    void Delete(GLuint& id) override { framework::GLTimestamps().Delete(id); }
    void Record(GLuint id) override { framework::GLTimestamps().Record(id); }
    bool Available(GLuint id) override {
        const bool yes = framework::GLTimestamps().Available(id);
        (yes ? availableYes : availableNo)++;
        return yes;
    }
    std::uint64_t Read(GLuint id) override {
        GLuint ready = GL_FALSE;
        glGetQueryObjectuiv(id, GL_QUERY_RESULT_AVAILABLE, &ready);
        if (!ready) ++waitingReads;
        return framework::GLTimestamps().Read(id);
    }
    int availableYes = 0, availableNo = 0, waitingReads = 0;
};

TEST(PerfMonitorFrames, NeverWaitsForABusyGpuAndWritesItsLines) {
    ZEL_REQUIRE_GL();
    const long live = LiveCount();
    char templ[] = "/tmp/zel-perf-test-XXXXXX";
    const std::string folder = std::string(::mkdtemp(templ)) + "/";

    // Heavy fragment work the GPU is still busy with when the frame begins: 256x256 pixels of a
    // long loop, issued without waiting.
    zeltest::TestTarget busyTarget;
    ASSERT_TRUE(busyTarget.Create(256, 256, GL_RGBA8));
    ffglex::FFGLShader busy;
    ASSERT_TRUE(busy.Compile(
        "#version 410 core\nlayout(location = 0) in vec4 p;\nvoid main() { gl_Position = p; }\n",
        "#version 410 core\nout vec4 c;\nvoid main() {\n  float a = gl_FragCoord.x;\n"
        "  for (int i = 0; i < 200; ++i) a = fract(sin(a) * 43758.5453 + 0.1);\n  c = vec4(a);\n}\n"));
    ffglex::FFGLScreenQuad quad;
    ASSERT_TRUE(quad.Initialise());

    Host host;
    ASSERT_TRUE(host.Create(64, 40, 64, 40));
    CheckedTimestamps gpu;
    double now = 0.0;
    std::string lastLine;
    framework::PerfSwitch shared;
    {
        GradientEffect fx;
        framework::PerfEnvironment env = framework::PerfEnvironment::System();
        env.monotonicSeconds = [&] { return now; };
        env.switchVariableSet = [] { return true; };
        env.userFolders = [&] { return std::vector<std::string>{folder}; };
        env.gpu = &gpu;
        fx.Perf() = framework::PerfMonitor(env, &shared);
        ASSERT_EQ(fx.InitGL(&kFlatStored), FF_SUCCESS);
        for (int f = 0; f < 24; ++f) {
            // The host's own heavy drawing, not waited for.
            glBindFramebuffer(GL_FRAMEBUFFER, busyTarget.framebuffer);
            glViewport(0, 0, 256, 256);
            glUseProgram(busy.GetGLID());
            quad.Draw();
            glFlush();
            host.Bind(0, 0, 64, 40);
            ASSERT_EQ(fx.ProcessOpenGL(&host.frame), FF_SUCCESS);
            now += 0.25;              // 4 frames per second of the test's clock: a line every 20 frames
            if (f == 11) glFinish();  // the GPU catches up once: its results are there for the next frame
        }
        EXPECT_EQ(gpu.waitingReads, 0) << "a frame asked for a result the GPU did not have yet";
        EXPECT_GT(gpu.availableYes, 0);
        EXPECT_TRUE(fx.Perf().QueriesExist());
        fx.DeInitGL();
        EXPECT_FALSE(fx.Perf().QueriesExist());
        EXPECT_EQ(fx.Perf().PairsInFlight(), 0);
    }
    std::FILE* f = std::fopen((folder + "perf.log").c_str(), "rb");
    ASSERT_NE(f, nullptr) << "no perf.log in " << folder;
    char buf[512] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    const std::string text(buf, n);
    EXPECT_NE(text.find("     64x40    scale 100%"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    std::printf("   perf.log: %s", text.c_str());
    std::printf("   timestamps available when asked: %d, not yet: %d\n", gpu.availableYes, gpu.availableNo);
    std::remove((folder + "perf.log").c_str());
    std::remove(folder.c_str());

    busy.FreeGLResources();
    quad.Release();
    busyTarget.Release();
    host.Release();
    EXPECT_EQ(LiveCount(), live);
    ZEL_EXPECT_NO_GL_ERROR("perf monitor");
}

}  // namespace

// Debris inside the frame driver: an effect instance driven the way a host drives it, with
// "Material" and "Debris" steering whether the main pass goes through the capture target and the
// debris passes. Checks the switch-off rules, the picture at full and reduced render size, the
// host's GL state, steady-frame allocation and release at GL de-initialisation.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effects/OMRA_Ryndel.h"
#include "ffgl/FFGLExtensions.h"
#include "framework/FXBase.h"
#include "framework/debris/Materials.h"
#include "framework/gpu/SharedTargetPool.h"
#include "host/media/SyntheticPerformer.h"
#include "tests/support/FrameHarness.h"
#include "tests/support/GLStateSnapshot.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/TestTarget.h"

using ffglex::GLObjects::CreatedCount;
using ffglex::GLObjects::LiveCount;

namespace {

// "Material" option values.
constexpr float kNone = debris::kMaterialNone, kAuto = debris::kMaterialAuto;
constexpr int kFragmentIndex = debris::MaterialIndex("Fragment"),
              kGasFireIndex = debris::MaterialIndex("Gas Fire");
static_assert(kFragmentIndex >= 0 && kGasFireIndex >= 0, "a material the tests name is missing");
constexpr float kFragment = debris::MaterialOption(kFragmentIndex),
                kGasFire = debris::MaterialOption(kGasFireIndex);

// An effect that paints one premultiplied colour (or what the test asks), at a chosen render scale.
class PaintEffect : public FXBase {
public:
    explicit PaintEffect(const std::string& colour, float scale = 1.0f) : scale_(scale) {
        FinishEffect("void main()\n{\n    fragColor = " + colour + ";\n}\n", false, 0, 0);
    }

protected:
    float renderScaleFactor(int, int) override { return scale_; }

private:
    float scale_;
};

using zeltest::SetParam;

// The host: a float framebuffer cleared to its own colour, a program and a texture of its own
// bound, and a still, half-covered input picture.
struct Host {
    int width = 0, height = 0;
    zeltest::TestTarget target, input;
    GLuint boundTex = 0;
    ffglex::FFGLShader program;
    FFGLTexture inputRecord{};
    FFGLTexture* inputs[1] = {&inputRecord};
    FFGLProcessGL frame{};

    bool Create(int w, int h) {
        width = w;
        height = h;
        std::vector<float> px(static_cast<size_t>(w) * h * 4, 0.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w / 2; ++x)
                for (int c = 0; c < 4; ++c) px[(static_cast<size_t>(y) * w + x) * 4 + c] = 0.6f;
        bool ok = target.Create(w, h, GL_RGBA32F) && input.Create(w, h, GL_RGBA8, px.data());
        boundTex = ffglex::GLObjects::GenTexture();
        glBindTexture(GL_TEXTURE_2D, boundTex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        inputRecord = {static_cast<FFUInt32>(w), static_cast<FFUInt32>(h), static_cast<FFUInt32>(w),
                       static_cast<FFUInt32>(h), input.texture};
        frame = {1, inputs, target.framebuffer};
        return ok && program.Compile("#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n",
                                     "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n");
    }
    // The state a host has when it calls us; the picture starts as the host's clear colour.
    void Bind(int x, int y, int w, int h) {
        target.Fill(0.1f, 0.2f, 0.3f, 0.4f);
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        glViewport(x, y, w, h);
        glUseProgram(program.GetGLID());
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, boundTex);
        glActiveTexture(GL_TEXTURE3);
        glClearColor(0.7f, 0.6f, 0.5f, 0.4f);
    }
    void Bind() { Bind(0, 0, width, height); }
    std::vector<float> Read() const { return target.Read(); }
    void Release() {
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glClearColor(0, 0, 0, 0);
        program.FreeGLResources();
        target.Release();
        input.Release();
        ffglex::GLObjects::DeleteTexture(boundTex);
    }
};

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

float MaxDiff(const std::vector<float>& a, const std::vector<float>& b) {
    float d = 0.0f;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return a.size() == b.size() ? d : 1e9f;
}

const char* kPicture = "vec4(vec3(i_uv / maxUV, 0.5) * 0.8, 0.8)";

}  // namespace

// "None", or "Debris" at 0.001 or less: no debris resource is made (beyond the programs GL
// initialisation starts where the driver compiles in the background), no debris pass runs, and the
// picture is the one of an instance that never had debris.
TEST(DebrisFrames, OffMeansTheNonDebrisPath) {
    ZEL_REQUIRE_GL();
    Host host;
    ASSERT_TRUE(host.Create(48, 27));
    PaintEffect reference(kPicture);
    ASSERT_TRUE(SetParam(reference, "Material", kNone));
    const FFGLViewport stored{0, 0, 48, 27};
    ASSERT_EQ(reference.InitGL(&stored), FF_SUCCESS);
    host.Bind();
    ASSERT_EQ(reference.ProcessOpenGL(&host.frame), FF_SUCCESS);
    const auto expected = host.Read();

    struct Case {
        const char* what;
        float material, debris;
    };
    const Case cases[] = {{"None, Debris 1", kNone, 1.0f},
                          {"None, Debris 0.35", kNone, 0.35f},
                          {"Fragment, Debris 0.001", kFragment, 0.001f},
                          {"Auto, Debris 0", kAuto, 0.0f},
                          {"None rounds from 0.49", 0.49f, 1.0f}};
    // One instance through all cases: none of them may create anything for debris.
    PaintEffect fx(kPicture);
    ASSERT_EQ(fx.InitGL(&stored), FF_SUCCESS);
    for (const Case& c : cases) {
        ASSERT_TRUE(SetParam(fx, "Material", c.material));
        ASSERT_TRUE(SetParam(fx, "Debris", c.debris));
        for (int f = 0; f < 2; ++f) {
            host.Bind();
            ASSERT_EQ(fx.ProcessOpenGL(&host.frame), FF_SUCCESS) << c.what;
        }
        EXPECT_EQ(MaxDiff(host.Read(), expected), 0.0f) << c.what;
        EXPECT_EQ(fx.GetLastFrame().destination, FXBase::Destination::Host) << c.what;
        // Programs exist only where GL initialisation started them (background compilation).
        EXPECT_EQ(fx.Deliver().Debris().ProgramsReady(), fx.BackgroundCompile()) << c.what;
        EXPECT_FALSE(fx.Deliver().Debris().TargetsExist()) << c.what;
        EXPECT_EQ(fx.Deliver().Debris().FrameCount(), 0) << c.what;
        EXPECT_EQ(fx.Deliver().Debris().Clock(), 0.0f) << c.what;
        EXPECT_TRUE(fx.Deliver().CaptureSlot().Empty()) << c.what;
    }
    fx.DeInitGL();
    reference.DeInitGL();
    host.Release();
}

// Debris on, nothing to tear off (a still input): the main pass goes into the capture, the
// drawing pass gives that picture back into the host's framebuffer at the host's viewport, the
// host's state is as it was, steady frames create nothing and GL de-initialisation frees all of
// it, while the debris clock, counter and index carry on.
TEST(DebrisFrames, CaptureRoundTripKeepsHostStateAndReleasesEverything) {
    ZEL_REQUIRE_GL();
    const long live = LiveCount();
    const size_t poolEntries = framework::SharedTargetEntryCount();
    Host host;
    ASSERT_TRUE(host.Create(48, 27));
    const long hostObjects = LiveCount() - live;
    const int vp[4] = {5, 3, 32, 18};  // a host viewport away from the origin
    {
        PaintEffect reference(kPicture), fx(kPicture);
        ASSERT_TRUE(SetParam(reference, "Material", kNone));
        ASSERT_TRUE(SetParam(fx, "Material", kFragment));
        ASSERT_TRUE(SetParam(fx, "Debris", 0.5f));
        const FFGLViewport stored{0, 0, 32, 18};
        ASSERT_EQ(reference.InitGL(&stored), FF_SUCCESS);
        ASSERT_EQ(fx.InitGL(&stored), FF_SUCCESS);
        host.Bind(vp[0], vp[1], vp[2], vp[3]);
        ASSERT_EQ(reference.ProcessOpenGL(&host.frame), FF_SUCCESS);
        const auto expected = host.Read();

        long createdAfterSecond = 0;
        for (int f = 1; f <= 6; ++f) {
            fx.SetTime(f / 30.0);
            host.Bind(vp[0], vp[1], vp[2], vp[3]);
            const HostState before = HostState::Capture();
            ASSERT_EQ(fx.ProcessOpenGL(&host.frame), FF_SUCCESS) << "frame " << f;
            ExpectSameState(before, "debris frame " + std::to_string(f));
            if (f == 2) createdAfterSecond = CreatedCount();
        }
        EXPECT_EQ(CreatedCount(), createdAfterSecond) << "steady debris frames created GL objects";
        EXPECT_EQ(fx.GetLastFrame().destination, FXBase::Destination::DebrisCapture);
        const auto* capture = fx.Deliver().CaptureSlot().Target();
        ASSERT_NE(capture, nullptr);
        EXPECT_EQ(capture->width, 32);
        EXPECT_EQ(capture->height, 18);
        // The capture is 8 bits per channel; the reference went straight into the float target.
        EXPECT_LE(MaxDiff(host.Read(), expected), 1.0f / 255.0f) << "outside the viewport or inside it";

        const auto& d = fx.Deliver().Debris();
        EXPECT_EQ(d.FrameCount(), 6);
        EXPECT_NEAR(d.Clock(), 5.0f / 30.0f + 1.0f / 60.0f, 1e-5f);
        EXPECT_EQ(d.LastMaterial(), kFragmentIndex);
        const int index = d.Index();
        EXPECT_EQ(index, 0) << "six flips";

        fx.DeInitGL();
        EXPECT_FALSE(d.ProgramsReady());
        EXPECT_FALSE(d.TargetsExist());
        EXPECT_EQ(d.PreparedSize(), (framework::Size{0, 0}));
        EXPECT_TRUE(fx.Deliver().CaptureSlot().Empty());
        EXPECT_EQ(d.FrameCount(), 6) << "the counter survives GL de-initialisation";
        EXPECT_NEAR(d.Clock(), 5.0f / 30.0f + 1.0f / 60.0f, 1e-5f) << "the clock too";
        EXPECT_EQ(d.Index(), index);

        // Initialised again, the next frame rebuilds everything from cleared state.
        ASSERT_EQ(fx.InitGL(&stored), FF_SUCCESS);
        host.Bind(vp[0], vp[1], vp[2], vp[3]);
        ASSERT_EQ(fx.ProcessOpenGL(&host.frame), FF_SUCCESS);
        EXPECT_TRUE(d.TargetsExist());
        EXPECT_EQ(d.FrameCount(), 7);
        fx.DeInitGL();
        reference.DeInitGL();
        EXPECT_EQ(LiveCount(), live + hostObjects) << "debris left GL objects behind";
        EXPECT_EQ(framework::SharedTargetEntryCount(), poolEntries);
    }
    host.Release();
    ZEL_EXPECT_NO_GL_ERROR("debris frames");
}

// At render scale 0.5 the capture has the render size and the drawing pass fills the whole host
// viewport with it (no separate scale target, no blit).
TEST(DebrisFrames, ReducedRenderSizeComesBackToFullSize) {
    ZEL_REQUIRE_GL();
    Host host;
    ASSERT_TRUE(host.Create(64, 36));
    PaintEffect fx("vec4(0.2, 0.3, 0.1, 0.5)", 0.5f);
    ASSERT_TRUE(SetParam(fx, "Material", kGasFire));
    ASSERT_TRUE(SetParam(fx, "Debris", 1.0f));
    const FFGLViewport stored{0, 0, 64, 36};
    ASSERT_EQ(fx.InitGL(&stored), FF_SUCCESS);
    for (int f = 0; f < 2; ++f) {
        host.Bind();
        const HostState before = HostState::Capture();
        ASSERT_EQ(fx.ProcessOpenGL(&host.frame), FF_SUCCESS);
        ExpectSameState(before, "scaled debris frame");
    }
    EXPECT_EQ(fx.GetLastFrame().destination, FXBase::Destination::DebrisCapture);
    EXPECT_EQ(fx.Deliver().CaptureSlot().Target()->width, 32);
    EXPECT_EQ(fx.Deliver().CaptureSlot().Target()->height, 18);
    EXPECT_TRUE(fx.Deliver().ScaleSlot().Empty());
    EXPECT_EQ(fx.Deliver().Debris().PreparedSize(), (framework::Size{32, 18}));
    const auto px = host.Read();
    const float want[4] = {0.2f, 0.3f, 0.1f, 0.5f};
    for (int y = 0; y < host.height; ++y)
        for (int x = 0; x < host.width; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(px[(y * host.width + x) * 4 + c], want[c], 1.0f / 255.0f)
                    << "pixel " << x << ", " << y << " channel " << c;
    fx.DeInitGL();
    host.Release();
}

// The ring effect with the synthetic performer: "Auto" is "Gas Fire", and the performer's moves
// tear pieces off; they rise.
TEST(DebrisFrames, RingEffectTearsRisingPiecesOffAMovingPerformer) {
    ZEL_REQUIRE_GL();
    const int W = 160, H = 90;
    Host host;
    ASSERT_TRUE(host.Create(W, H));
    OMRA_Ryndel fx;
    ASSERT_TRUE(SetParam(fx, "Material", kAuto));
    ASSERT_TRUE(SetParam(fx, "Debris", 1.0f));
    const FFGLViewport stored{0, 0, static_cast<FFUInt32>(W), static_cast<FFUInt32>(H)};
    ASSERT_EQ(fx.InitGL(&stored), FF_SUCCESS);
    zelhost::Image frame(W, H);
    std::vector<float> px(static_cast<size_t>(W) * H * 4);
    int mostAlive = 0;
    bool rising = true;
    for (int f = 0; f < 90; ++f) {
        const double t = 2.0 + f / 30.0;
        zelhost::RenderSyntheticPerformer(t, frame);
        for (int y = 0; y < H; ++y)  // the image's row 0 is the top; the texture's is the bottom
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 4; ++c)
                    px[(static_cast<size_t>(H - 1 - y) * W + x) * 4 + c] = frame.At(x, y)[c] / 255.0f;
        host.input.Upload(px.data());
        fx.SetTime(t);
        host.Bind();
        ASSERT_EQ(fx.ProcessOpenGL(&host.frame), FF_SUCCESS);
        const auto s1 = zeltest::ReadTarget(fx.Deliver().Debris().CurrentState(1));
        int alive = 0;
        for (int i = 0; i < debris::kPieces; ++i) {
            if (s1[i * 4] <= 0.0f) continue;
            ++alive;
            rising = rising && s1[i * 4 + 1] < 0.0f;  // every gas piece has negative gravity
        }
        mostAlive = std::max(mostAlive, alive);
        if (mostAlive > 5 && f >= 20) break;  // enough seen; keeps the test short
    }
    EXPECT_EQ(fx.Deliver().Debris().LastMaterial(), kGasFireIndex);
    EXPECT_GT(mostAlive, 5) << "the performer's moves should tear pieces off";
    EXPECT_TRUE(rising);
    const auto out = host.Read();
    bool valid = true;
    for (size_t i = 0; i < out.size(); i += 4) {
        valid = valid && std::isfinite(out[i]) && out[i + 3] >= 0.0f && out[i + 3] <= 1.0f;
        for (int c = 0; c < 3; ++c) valid = valid && out[i + c] >= 0.0f && out[i + c] <= out[i + 3] + 1e-6f;
    }
    EXPECT_TRUE(valid) << "the output must stay valid premultiplied colour";
    fx.DeInitGL();
    host.Release();
}

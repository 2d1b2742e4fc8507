// Many instances of an effect in one host, and instances in two GL contexts: the process-wide pool
// of reduced-size targets is shared by every instance drawing at one size in one context, kept
// apart between contexts, and released completely whatever order the instances go in. An
// instance's GL de-initialisation in one context must not disturb another context's frames.
//
// The effects here force a render scale of one half through the renderScaleFactor hook, so the
// main pass draws into the pool's scale target and is blitted up.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ffgl/FFGLExtensions.h"
#include "framework/FXBase.h"
#include "framework/gpu/SharedTargetPool.h"
#include "host/gl/EglContext.h"
#include "tests/support/GLStateSnapshot.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/TestTarget.h"

using ffglex::GLObjects::LiveCount;

namespace {

// Draws the render size it was given and the used part of its input: a pure function of the
// frame's inputs, so two frames with the same inputs must be identical.
class HalfScaleEffect : public FXBase {
public:
    HalfScaleEffect() {
        FinishEffect(
            "void main()\n{\n    fragColor = vec4(resolution / 100.0, texture(inputTexture, i_uv).g, "
            "1.0);\n}\n",
            false, 0, 0);
    }

    // Without edge smoothing nothing stabilises the input over time: every frame of every instance
    // sees the same picture.
    bool NoSmoothing() {
        for (FFUInt32 i = 0; i < GetNumParams(); ++i)
            if (std::string(GetParamName(i)) == "Edge_Smooth")
                return SetFloatParameter(i, 0.0f) == FF_SUCCESS;
        return false;
    }

protected:
    float renderScaleFactor(int, int) override { return 0.5f; }
};

bool Same(const std::vector<float>& a, const std::vector<float>& b) { return a == b; }

constexpr int kW = 64, kH = 36;

// The host's side in one context: a float framebuffer and an input texture.
struct Host {
    zeltest::TestTarget target, input;
    FFGLTexture record{};
    FFGLTexture* inputs[1] = {&record};
    FFGLProcessGL frame{};

    bool Create() {
        std::vector<float> px(kW * kH * 4);
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<float>((i * 7) % 11) / 10.0f;
        if (!target.Create(kW, kH, GL_RGBA32F) || !input.Create(kW, kH, GL_RGBA8, px.data())) return false;
        record = {kW, kH, kW, kH, input.texture};
        frame = {1, inputs, target.framebuffer};
        return true;
    }
    // Draws one frame of fx as a host does (its framebuffer bound, full viewport) and reads it back.
    std::vector<float> Draw(FXBase& fx) {
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        glViewport(0, 0, kW, kH);
        target.Fill(0, 0, 0, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        const FFResult r = fx.ProcessOpenGL(&frame);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_EQ(r, FF_SUCCESS);
        return target.Read();
    }
    void Release() {
        target.Release();
        input.Release();
    }
};

const FFGLViewport kStored{0, 0, kW, kH};

}  // namespace

// Sixteen instances at one size in one context hold one scale target between them; releasing them
// in any order lowers the count one by one and the last release deletes the target. Each order
// starts from freshly initialised instances.
TEST(ManyInstances, SixteenInOneContextShareOneScaleTargetAndReleaseInAnyOrder) {
    ZEL_REQUIRE_GL();
    constexpr int kN = 16;
    const long live = LiveCount();
    const std::size_t entries = framework::SharedTargetEntryCount();
    Host host;
    ASSERT_TRUE(host.Create());
    const long hostObjects = LiveCount() - live;

    std::vector<int> forward(kN), reverse(kN), interleaved;
    for (int i = 0; i < kN; ++i) forward[i] = i;
    std::reverse_copy(forward.begin(), forward.end(), reverse.begin());
    for (int i = 0; i < kN; i += 2) interleaved.push_back(i);
    for (int i = kN - 1; i > 0; i -= 2) interleaved.push_back(i);
    struct Order {
        const char* name;
        std::vector<int> indices;
    };
    const Order orders[] = {
        {"creation order", forward}, {"reverse", reverse}, {"evens, then odds downwards", interleaved}};

    std::vector<std::unique_ptr<HalfScaleEffect>> fx(kN);
    for (auto& f : fx) {
        f = std::make_unique<HalfScaleEffect>();
        ASSERT_TRUE(f->NoSmoothing());
    }
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        for (auto& f : fx) ASSERT_EQ(f->InitGL(&kStored), FF_SUCCESS);
        const std::vector<float> first = host.Draw(*fx[0]);
        for (int i = 1; i < kN; ++i) {
            EXPECT_TRUE(Same(host.Draw(*fx[i]), first)) << "instance " << i << " drew another picture";
        }
        EXPECT_EQ(framework::SharedTargetEntryCount(), entries + 1);
        const framework::RenderTarget* shared = fx[0]->Deliver().ScaleSlot().Target();
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(shared->width, kW / 2);
        for (int i = 0; i < kN; ++i) {
            EXPECT_EQ(fx[i]->GetLastFrame().destination, FXBase::Destination::ScaleTarget) << i;
            EXPECT_EQ(fx[i]->Deliver().ScaleSlot().Target(), shared) << i;
        }
        EXPECT_EQ(framework::SharedTargetRefCount(fx[0]->Deliver().ScaleSlot()), kN);

        int remaining = kN;
        for (int i : order.indices) {
            fx[i]->DeInitGL();
            --remaining;
            EXPECT_TRUE(fx[i]->Deliver().ScaleSlot().Empty()) << i;
            for (int j = 0; j < kN; ++j) {
                if (!fx[j]->Deliver().ScaleSlot().Empty()) {
                    EXPECT_EQ(framework::SharedTargetRefCount(fx[j]->Deliver().ScaleSlot()), remaining);
                    break;
                }
            }
            // The instances still alive keep drawing the same picture through the shared target.
            if (remaining == kN / 2) {
                for (int j = 0; j < kN; ++j) {
                    if (!fx[j]->Deliver().ScaleSlot().Empty()) {
                        EXPECT_TRUE(Same(host.Draw(*fx[j]), first)) << j;
                    }
                }
            }
        }
        EXPECT_EQ(framework::SharedTargetEntryCount(), entries);
        EXPECT_EQ(LiveCount(), live + hostObjects) << "GL objects left after every instance went";
    }
    host.Release();
    EXPECT_EQ(LiveCount(), live);
    ZEL_EXPECT_NO_GL_ERROR("sixteen instances");
}

// One instance in each of two contexts, same size: two pool entries, one each. De-initialising the
// second context's instance (with its context current) releases its entry and leaves the first
// context's frames exactly as they were; then the first goes too and nothing is left.
TEST(ManyInstances, TwoContextsKeepTheirOwnEntriesAndDeinitInOneLeavesTheOtherUnchanged) {
    ZEL_REQUIRE_GL();
    zelhost::EglContext* first = zeltest::SharedContext();
    const long live = LiveCount();
    const std::size_t entries = framework::SharedTargetEntryCount();

    Host hostA;
    ASSERT_TRUE(hostA.Create());
    HalfScaleEffect a;
    ASSERT_TRUE(a.NoSmoothing());
    ASSERT_EQ(a.InitGL(&kStored), FF_SUCCESS);
    const std::vector<float> before = hostA.Draw(a);
    const zeltest::GLNameCounts namesA = zeltest::CountLiveGLNames();

    zelhost::EglContext second;
    ASSERT_TRUE(second.Create(4, 1)) << second.Error();
    ASSERT_TRUE(second.IsCurrent());
    {
        Host hostB;
        ASSERT_TRUE(hostB.Create());
        const zeltest::GLNameCounts emptyB = zeltest::CountLiveGLNames();
        HalfScaleEffect b;
        ASSERT_TRUE(b.NoSmoothing());
        ASSERT_EQ(b.InitGL(&kStored), FF_SUCCESS);
        EXPECT_TRUE(Same(hostB.Draw(b), before))
            << "the same effect draws the same picture in another context";
        EXPECT_EQ(framework::SharedTargetEntryCount(), entries + 2);
        EXPECT_NE(b.Deliver().ScaleSlot().entry, a.Deliver().ScaleSlot().entry);
        EXPECT_EQ(framework::SharedTargetRefCount(b.Deliver().ScaleSlot()), 1);

        // Back in the first context the first instance draws while the second is alive ...
        ASSERT_TRUE(first->MakeCurrent());
        EXPECT_TRUE(Same(hostA.Draw(a), before));
        // ... and after the second is de-initialised in its own context.
        ASSERT_TRUE(second.MakeCurrent());
        b.DeInitGL();
        EXPECT_EQ(zeltest::CountLiveGLNames(), emptyB) << "the second context keeps objects of the instance";
        EXPECT_EQ(framework::SharedTargetEntryCount(), entries + 1);
        hostB.Release();
    }
    second.Destroy();

    ASSERT_TRUE(first->MakeCurrent());
    EXPECT_EQ(zeltest::CountLiveGLNames(), namesA);
    EXPECT_EQ(framework::SharedTargetRefCount(a.Deliver().ScaleSlot()), 1);
    EXPECT_TRUE(Same(hostA.Draw(a), before)) << "the first context's frame changed";
    a.DeInitGL();
    EXPECT_EQ(framework::SharedTargetEntryCount(), entries);
    hostA.Release();
    EXPECT_EQ(LiveCount(), live);
    ZEL_EXPECT_NO_GL_ERROR("two contexts");
}

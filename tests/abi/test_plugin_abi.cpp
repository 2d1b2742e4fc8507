// The built plug-in module as a host sees it: dlopen, plugMain, the call order of ffgl-abi hosts,
// pixels read back from the host's framebuffer, the host's GL state around every GL call, and a
// leak check that counts live GL names from outside.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "host/driver/ParamValues.h"
#include "host/driver/FFGLHost.h"
#include "host/driver/HostTargets.h"
#include "tests/support/GLStateSnapshot.h"
#include "tests/support/GLTestContext.h"

namespace {

using zelhost::FFGLInstance;
using zelhost::FFGLPlugin;
using zelhost::IsCleanFail;

int g_logCalls = 0;
void FF_CALL CountLog(const char*) { ++g_logCalls; }

class PluginAbi : public ::testing::Test {
protected:
    // Loaded once and never initialised by the fixture: each test makes the calls it is about.
    static void SetUpTestSuite() {
        lib_ = new FFGLPlugin();
        openError_ = lib_->LoadWithoutInitialising(ZEL_PLUGIN_PATH) ? "" : lib_->Error();
    }
    static void TearDownTestSuite() {
        delete lib_;
        lib_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(lib_->IsLoaded()) << openError_; }
    void TearDown() override {
        if (lib_->IsLoaded()) {
            EXPECT_EQ(lib_->Call(FF_DEINITIALISE, 0u).UIntValue, FF_SUCCESS);
        }
    }

    static FFGLPlugin* lib_;
    static std::string openError_;
};
FFGLPlugin* PluginAbi::lib_ = nullptr;
std::string PluginAbi::openError_;

TEST_F(PluginAbi, IdentityIsByteExact) {
    // The records themselves, byte for byte, not the host's reading of them.
    const auto* info = static_cast<const FFPluginInfo*>(lib_->Call(FF_GET_INFO, 0u).PointerValue);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->APIMajorVersion, 2u);
    EXPECT_EQ(info->APIMinorVersion, 1u);
    EXPECT_EQ(std::memcmp(info->PluginUniqueID, "K7QZ", 4), 0);
    const char name[16] = {'Z', 'e', 'l', ' ', 'R', 'y', 'n', 'd', 'e', 'l', 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(info->PluginName, name, 16), 0);
    EXPECT_EQ(info->PluginType, static_cast<FFUInt32>(FF_EFFECT));

    const auto* ext =
        static_cast<const FFPluginExtendedInfo*>(lib_->Call(FF_GET_EXTENDED_INFO, 0u).PointerValue);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->PluginMajorVersion, 1u);
    EXPECT_EQ(ext->PluginMinorVersion, 0u);
    ASSERT_NE(ext->Description, nullptr);
    ASSERT_NE(ext->About, nullptr);
    EXPECT_STREQ(ext->Description, "");
    EXPECT_STREQ(ext->About, "");
    EXPECT_EQ(ext->FreeFrameExtendedDataSize, 0u);
}

TEST_F(PluginAbi, LogCallbackIsExportedAndAccepted) {
    ASSERT_NE(lib_->SetLogCallbackEntry(), nullptr);
    g_logCalls = 0;
    lib_->SetLogCallbackEntry()(&CountLog);
    EXPECT_EQ(lib_->Call(FF_INITIALISE_V2, 0u).UIntValue, FF_SUCCESS);
    EXPECT_NE(lib_->Call(FF_GET_NUM_PARAMETERS, 0u).UIntValue, FF_FAIL);
    EXPECT_EQ(g_logCalls, 0) << "the plug-in writes no log of its own";
    lib_->SetLogCallbackEntry()(nullptr);
}

TEST_F(PluginAbi, GlobalQueriesBeforeInitialise) {
    // A count query before initialise creates the prototype and answers from it.
    const FFUInt32 n = lib_->Call(FF_GET_NUM_PARAMETERS, 0u).UIntValue;
    ASSERT_NE(n, FF_FAIL);
    ASSERT_GT(n, 0u);
    for (FFUInt32 i = 0; i < n; ++i) {
        EXPECT_FALSE(lib_->ParameterName(i).value_or("").empty()) << i;
        const FFUInt32 type = lib_->Call(FF_GET_PARAMETER_TYPE, i).UIntValue;
        EXPECT_TRUE(type == FF_TYPE_STANDARD || type == FF_TYPE_OPTION) << i << ": " << type;
        FFRange range{i, 0, 0};
        EXPECT_EQ(lib_->Call(FF_GET_RANGE, &range).UIntValue, FF_SUCCESS);
        const float def = FFMixedToFloat(lib_->Call(FF_GET_PARAMETER_DEFAULT, i));
        EXPECT_GE(def, range.min) << i;
        EXPECT_LE(def, range.max) << i;
        if (type == FF_TYPE_OPTION) {
            const FFUInt32 labels = lib_->Call(FF_GET_NUM_PARAMETER_ELEMENTS, i).UIntValue;
            EXPECT_EQ(range.max, static_cast<float>(labels - 1));
            for (FFUInt32 e = 0; e < labels; ++e) {
                const FFElementRef ref{i, e};
                EXPECT_NE(lib_->Call(FF_GET_PARAMETER_ELEMENT_NAME, &ref).PointerValue, nullptr);
                EXPECT_EQ(FFMixedToFloat(lib_->Call(FF_GET_PARAMETER_ELEMENT_VALUE, &ref)),
                          static_cast<float>(e));
            }
        }
    }
    EXPECT_EQ(lib_->Call(FF_GET_PARAMETER_NAME, n).PointerValue, nullptr);
    EXPECT_TRUE(IsCleanFail(lib_->Call(FF_GET_PARAMETER_TYPE, n)));

    struct Cap {
        FFUInt32 code, answer;
    };
    for (const Cap c : {Cap{5, 1}, Cap{10, 1}, Cap{11, 1}, Cap{16, 0}, Cap{3, 0}}) {
        EXPECT_EQ(lib_->Call(FF_GET_PLUGIN_CAPS, c.code).PointerValue,
                  reinterpret_cast<void*>(static_cast<std::uintptr_t>(c.answer)))
            << c.code;
    }
    const FFGLViewport* none = nullptr;
    EXPECT_TRUE(IsCleanFail(lib_->Call(FF_INSTANTIATE_GL, none)));
    EXPECT_TRUE(IsCleanFail(lib_->Call(99u, 0u)));
}

// --- With a context: a host's framebuffer and an input texture ---------------------------------

class PluginAbiGL : public PluginAbi {
protected:
    static constexpr FFUInt32 kW = 16, kH = 8;

    void SetUp() override {
        ZEL_REQUIRE_GL();
        PluginAbi::SetUp();
        // The input: 8 x 4 allocated, the left 4 x 4 used. Used part A, unused part B, so a plug-in
        // that ignores the used rectangle shows B.
        std::vector<unsigned char> pixels(8 * 4 * 4);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                const unsigned char* c = x < 4 ? kColourA : kColourB;
                std::memcpy(&pixels[static_cast<std::size_t>((y * 8 + x) * 4)], c, 4);
            }
        }
        glGenTextures(1, &inputTex_);
        glBindTexture(GL_TEXTURE_2D, inputTex_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        // The host's framebuffer as zel-render makes it: RGBA8, bound, full viewport, cleared.
        std::string error;
        ASSERT_TRUE(host_.Create(kW, kH, &error)) << error;
        host_.BindAndClear();
        hostFbo_ = host_.Fbo();
        input_ = FFGLTexture{4, 4, 8, 4, inputTex_};
    }
    void TearDown() override {
        host_.Unbind();
        host_.Release();
        glDeleteTextures(1, &inputTex_);
        PluginAbi::TearDown();
    }

    // Every pixel of the host framebuffer (in the first `columns` columns) equals `rgba` within
    // one step.
    void ExpectAllPixels(const unsigned char* rgba, const char* what, FFUInt32 columns = kW) {
        std::vector<unsigned char> px(kW * kH * 4);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        int bad = 0;
        for (std::size_t i = 0; i < px.size(); ++i) {
            if ((i / 4) % kW >= columns) continue;
            if (std::abs(int(px[i]) - int(rgba[i % 4])) > 1 && bad++ < 4) {
                ADD_FAILURE() << what << ": pixel " << i / 4 << " channel " << i % 4 << " is " << int(px[i])
                              << ", expected " << int(rgba[i % 4]);
            }
        }
    }

    static constexpr unsigned char kColourA[4] = {204, 153, 102, 255};
    static constexpr unsigned char kColourB[4] = {0, 0, 255, 255};
    // The framework stabilises the input into a linearly filtered copy of the whole hardware
    // texture, so the last two columns, which sample within half an input texel of the used
    // rectangle's edge, mix in some of the unused part B. Those columns are not compared.
    static constexpr FFUInt32 kInsideColumns = kW - 2;
    // kColourA at 12 % of its brightness, as the ring draws an opaque input.
    static constexpr unsigned char kColourADimmed[4] = {24, 18, 12, 255};
    zelhost::HostFramebuffer host_;
    GLuint inputTex_ = 0, hostFbo_ = 0;
    FFGLTexture input_{};
};

TEST_F(PluginAbiGL, HostSessionRendersAndHandsTheContextBack) {
    ASSERT_TRUE(lib_->Initialise());
    std::vector<zelhost::ParamInfo> params;
    ASSERT_TRUE(lib_->DescribeParameters(params)) << lib_->Error();
    const zelhost::ParamInfo* mixParam = zelhost::FindParameter(params, "Mix");
    const zelhost::ParamInfo* centerXParam = zelhost::FindParameter(params, "Center_X");
    ASSERT_NE(mixParam, nullptr);
    ASSERT_NE(centerXParam, nullptr);
    const FFUInt32 mix = mixParam->index, centerX = centerXParam->index;

    auto state = zeltest::GLStateSnapshot::Capture();
    const FFGLViewport vp{0, 0, kW, kH};
    std::unique_ptr<FFGLInstance> fx = lib_->Instantiate(vp);
    ASSERT_NE(fx, nullptr) << lib_->Error();
    EXPECT_GL_STATE_UNCHANGED(state);
    const FFInstanceID id = fx->Id();

    EXPECT_TRUE(fx->SetHostInfo("abi test", "1"));
    EXPECT_TRUE(fx->SetSampleRate(44100u));
    EXPECT_TRUE(IsCleanFail(lib_->Call(FF_ENABLE_PLUGIN_CAP, 16u, id)));
    EXPECT_EQ(lib_->Call(FF_GET_INPUT_STATUS, 0u, id).UIntValue, FF_INPUT_IN_USE);
    EXPECT_TRUE(IsCleanFail(lib_->Call(FF_GET_INPUT_STATUS, 1u, id)));

    // Frame 1 at the defaults: an opaque input hides the halo entirely, the soft mask is 1
    // everywhere (no contour), so the ring shows the used part of the input at 12 %.
    EXPECT_TRUE(fx->SetTime(1.0));
    EXPECT_TRUE(fx->SetBeatInfo(128.0f, 0.25f));
    state = zeltest::GLStateSnapshot::Capture();
    ASSERT_TRUE(fx->ProcessOpenGL({&input_}, hostFbo_));
    EXPECT_GL_STATE_UNCHANGED(state);
    ExpectAllPixels(kColourADimmed, "ring at the defaults", kInsideColumns);

    // Frame 2 with "Mix" at 0: the untouched input.
    EXPECT_TRUE(fx->SetParameter(mix, 0.0f));
    EXPECT_TRUE(fx->SetTime(1.04));
    state = zeltest::GLStateSnapshot::Capture();
    ASSERT_TRUE(fx->ProcessOpenGL({&input_}, hostFbo_));
    EXPECT_GL_STATE_UNCHANGED(state);
    ExpectAllPixels(kColourA, "mix 0", kInsideColumns);

    // The host's panel.
    const std::optional<float> v = fx->GetParameter(mix);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, 0.0f);
    EXPECT_STREQ(static_cast<const char*>(lib_->Call(FF_GET_PARAMETER_DISPLAY, mix, id).PointerValue),
                 "0.000000");
    // Raw: the host library always offers a roomy buffer, this asks for a short one.
    char text[8] = {};
    FFStringRequest request{centerX, text, 4};
    EXPECT_EQ(lib_->Call(FF_GET_PARAMETER_DISPLAY_NAME, &request, id).UIntValue, FF_SUCCESS);
    EXPECT_EQ(std::string(text, 8), std::string("Cent\0\0\0\0", 8)) << "at most maxToWrite, no terminator";
    FFParamEvents events{0, nullptr};
    EXPECT_EQ(lib_->Call(FF_GET_PARAMETER_EVENTS, &events, id).UIntValue, FF_SUCCESS);

    // Teardown as hosts do it.
    EXPECT_TRUE(fx->Disconnect());
    state = zeltest::GLStateSnapshot::Capture();
    EXPECT_TRUE(fx->Deinstantiate());
    EXPECT_GL_STATE_UNCHANGED(state);
}

TEST_F(PluginAbiGL, ResizeKeepsRenderingIntoTheHostViewport) {
    const FFGLViewport vp{0, 0, kW, kH};
    std::unique_ptr<FFGLInstance> fx = lib_->Instantiate(vp);
    ASSERT_NE(fx, nullptr) << lib_->Error();
    const FFGLViewport small{0, 0, kW / 2, kH / 2};
    const auto state = zeltest::GLStateSnapshot::Capture();
    EXPECT_TRUE(fx->Resize(small));
    EXPECT_GL_STATE_UNCHANGED(state);
    ASSERT_TRUE(fx->ProcessOpenGL({&input_}, hostFbo_));
    ExpectAllPixels(kColourADimmed, "after resize", kInsideColumns);
    EXPECT_TRUE(fx->Deinstantiate());
}

TEST_F(PluginAbiGL, RepeatedInstancesLeakNoGLObjects) {
    const FFGLViewport vp{0, 0, kW, kH};
    // One warm-up cycle: process-wide first-use work (entry points) is not a per-instance leak.
    std::unique_ptr<FFGLInstance> warm = lib_->Instantiate(vp);
    ASSERT_NE(warm, nullptr) << lib_->Error();
    ASSERT_TRUE(warm->ProcessOpenGL({&input_}, hostFbo_));
    ASSERT_TRUE(warm->Deinstantiate());

    const zeltest::GLNameCounts before = zeltest::CountLiveGLNames();
    std::printf("live GL names before the cycles: %s\n", before.ToString().c_str());
    const auto state = zeltest::GLStateSnapshot::Capture();
    for (int i = 0; i < 10; ++i) {
        std::unique_ptr<FFGLInstance> fx = lib_->Instantiate(vp);
        ASSERT_NE(fx, nullptr) << "cycle " << i;
        ASSERT_TRUE(fx->ProcessOpenGL({&input_}, hostFbo_));
        ASSERT_TRUE(fx->Deinstantiate());
    }
    EXPECT_EQ(zeltest::CountLiveGLNames(), before);
    EXPECT_GL_STATE_UNCHANGED(state);
    // Two live at once, released in creation order.
    std::unique_ptr<FFGLInstance> a = lib_->Instantiate(vp);
    std::unique_ptr<FFGLInstance> b = lib_->Instantiate(vp);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->Id(), b->Id());
    EXPECT_TRUE(a->Deinstantiate());
    ASSERT_TRUE(b->ProcessOpenGL({&input_}, hostFbo_));
    EXPECT_TRUE(b->Deinstantiate());
    EXPECT_EQ(zeltest::CountLiveGLNames(), before);
}

TEST_F(PluginAbiGL, DeadOrForeignInstanceIdsAreRefused) {
    const FFGLViewport vp{0, 0, kW, kH};
    std::unique_ptr<FFGLInstance> fx = lib_->Instantiate(vp);
    ASSERT_NE(fx, nullptr) << lib_->Error();
    const FFInstanceID dead = fx->Id();
    ASSERT_TRUE(fx->Deinstantiate());
    // Raw calls: the host library never hands out such ids.
    int foreign = 0;
    for (FFInstanceID bad : {dead, static_cast<FFInstanceID>(&foreign)}) {
        FFGLTexture* inputs[1] = {&input_};
        FFGLProcessGL frame{1, inputs, hostFbo_};
        EXPECT_EQ(lib_->Call(FF_PROCESS_OPENGL, &frame, bad).UIntValue, FF_FAIL);
        FFSetParameter set{0, FFMixedFromFloat(0.5f)};
        EXPECT_EQ(lib_->Call(FF_SET_PARAMETER, &set, bad).UIntValue, FF_FAIL);
        EXPECT_EQ(lib_->Call(FF_DEINSTANTIATE_GL, 0u, bad).UIntValue, FF_FAIL);
    }
}

}  // namespace

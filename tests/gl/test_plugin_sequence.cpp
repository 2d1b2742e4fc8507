// The SDK layer with a real context, through the same dispatch the plug-in module exports: the
// uniforms each frame uploads, the order of the instance hooks, resize, and the all-or-nothing GL
// initialisation. A probe effect registered by the fixture records its hooks and writes the
// uniform values into a float target for read-back.
#include <memory>
#include <string>
#include <vector>

#include "ffgl/FFGLMain.h"
#include "ffgl/FFGLQuickStart.h"
#include "tests/support/GLStateSnapshot.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/TestTarget.h"

namespace {

std::vector<std::string> g_events;
bool g_brokenShader = false;
bool g_failInit = false;

class ProbeEffect : public ffglqs::Effect {
public:
    ProbeEffect() {
        g_events.push_back("construct");
        AddParam(ffglqs::ParamRange::Create("Gain", 0.5f, {0.0f, 4.0f}));
        AddParam(ffglqs::ParamOption::Create("Pick", {"a", "b", "c"}, 1));
        SetFragmentShader(g_brokenShader ? "void main() { fragColor = undefinedThing; }\n" : R"(
void main()
{
    int px = int(gl_FragCoord.x);
    if (px == 0) fragColor = vec4(time, deltaTime, float(frame), bpm);
    else if (px == 1) fragColor = vec4(resolution, phase, Pick);
    else fragColor = vec4(Gain, 0.0, 0.0, 1.0);
}
)");
    }
    ~ProbeEffect() override { g_events.push_back("delete"); }
    FFResult Init() override {
        g_events.push_back("init");
        return g_failInit ? FF_FAIL : FF_SUCCESS;
    }
    void Update() override { g_events.push_back("update"); }
    FFResult Render(FFGLProcessGL*) override {
        g_events.push_back("render");
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        boundProgramInRender = static_cast<GLuint>(program);
        quad.Draw();
        return FF_SUCCESS;
    }
    void Clean() override { g_events.push_back("clean"); }
    GLuint Program() const { return shader.GetGLID(); }
    GLuint boundProgramInRender = 0;

protected:
    void OnConnect() override { g_events.push_back("connect"); }
    void OnDisconnect() override { g_events.push_back("disconnect"); }
};

FFResult Factory(CFFGLPlugin** out) {
    *out = new ProbeEffect();
    return FF_SUCCESS;
}

FFMixed CallP(FFUInt32 code, const void* p, FFInstanceID instance = nullptr) {
    return ffgl::Dispatch(code, FFMixedFromPointer(p), instance);
}
FFMixed CallU(FFUInt32 code, FFUInt32 v, FFInstanceID instance = nullptr) {
    return ffgl::Dispatch(code, FFMixedFromUInt(v), instance);
}

class PluginSequence : public ::testing::Test {
protected:
    static constexpr int kW = 3, kH = 1;

    void SetUp() override {
        ZEL_REQUIRE_GL();
        g_events.clear();
        g_brokenShader = g_failInit = false;
        info_ = std::make_unique<CFFGLPluginInfo>(Factory, "PRB1", "Probe", 2, 1, 1, 0, FF_EFFECT, "", "");
        auto& clock = ffglqs::GetClockSources();
        clock.hostTimeMode = [] { return true; };
        ASSERT_EQ(CallU(FF_INITIALISE_V2, 0).UIntValue, FF_SUCCESS);

        ASSERT_TRUE(target_.Create(kW, kH, GL_RGBA32F));
        hostFbo_ = target_.framebuffer;
        glBindFramebuffer(GL_FRAMEBUFFER, hostFbo_);
        glViewport(0, 0, kW, kH);
    }
    void TearDown() override {
        CallU(FF_DEINITIALISE, 0);
        info_.reset();
        ffglqs::ResetClockSources();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        target_.Release();
        EXPECT_EQ(ffgl::LiveInstanceCount(), 0u);
    }

    FFInstanceID Instantiate(FFUInt32 w = kW, FFUInt32 h = kH) {
        const FFGLViewport vp{0, 0, w, h};
        const FFMixed r = CallP(FF_INSTANTIATE_GL, &vp);
        return r.UIntValue == FF_FAIL ? nullptr : r.PointerValue;
    }
    FFUInt32 Process(FFInstanceID id) {
        FFGLProcessGL frame{};
        frame.HostFBO = hostFbo_;
        return CallP(FF_PROCESS_OPENGL, &frame, id).UIntValue;
    }
    std::vector<float> ReadBack() {
        std::vector<float> px(kW * kH * 4, -1.0f);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_FLOAT, px.data());
        return px;
    }
    void SetParam(FFInstanceID id, FFUInt32 index, float v) {
        FFSetParameter set{index, FFMixedFromFloat(v)};
        ASSERT_EQ(CallP(FF_SET_PARAMETER, &set, id).UIntValue, FF_SUCCESS);
    }

    std::unique_ptr<CFFGLPluginInfo> info_;
    zeltest::TestTarget target_;
    GLuint hostFbo_ = 0;
};

TEST_F(PluginSequence, StandardAndParameterUniformsReachTheProgram) {
    FFInstanceID id = Instantiate();
    ASSERT_NE(id, nullptr);
    double t = 100.5;
    ASSERT_EQ(CallP(FF_SET_TIME, &t, id).UIntValue, FF_SUCCESS);
    ASSERT_EQ(Process(id), FF_SUCCESS);
    auto px = ReadBack();
    EXPECT_FLOAT_EQ(px[0], 100.5f);  // time
    EXPECT_FLOAT_EQ(px[1], 0.25f);   // deltaTime: jump from 0 clamped
    EXPECT_FLOAT_EQ(px[2], 1.0f);    // frame counts the current one
    EXPECT_FLOAT_EQ(px[3], 120.0f);  // bpm before any beat call
    EXPECT_FLOAT_EQ(px[4], 3.0f);    // resolution = stored viewport
    EXPECT_FLOAT_EQ(px[5], 1.0f);
    EXPECT_FLOAT_EQ(px[6], 0.0f);  // phase before any beat call
    EXPECT_FLOAT_EQ(px[7], 1.0f);  // Pick default index (copied from the prototype)
    EXPECT_FLOAT_EQ(px[8], 0.5f);  // Gain default

    t = 100.6;
    ASSERT_EQ(CallP(FF_SET_TIME, &t, id).UIntValue, FF_SUCCESS);
    FFBeatInfo beat{90.0f, 0.75f};
    ASSERT_EQ(CallP(FF_SET_BEATINFO, &beat, id).UIntValue, FF_SUCCESS);
    SetParam(id, 0, 3.25f);
    SetParam(id, 1, 2.7f);
    ASSERT_EQ(Process(id), FF_SUCCESS);
    px = ReadBack();
    EXPECT_NEAR(px[1], 0.1f, 1e-4);
    EXPECT_FLOAT_EQ(px[2], 2.0f);
    EXPECT_FLOAT_EQ(px[3], 90.0f);
    EXPECT_FLOAT_EQ(px[6], 0.75f);
    EXPECT_FLOAT_EQ(px[7], 2.7f);  // option values reach shaders as sent
    EXPECT_FLOAT_EQ(px[8], 3.25f);
    EXPECT_EQ(CallU(FF_DEINSTANTIATE_GL, 0, id).UIntValue, FF_SUCCESS);
}

TEST_F(PluginSequence, FrameBindsTheEffectProgramAndHandsBackTheHostProgram) {
    FFInstanceID id = Instantiate();
    ASSERT_NE(id, nullptr);
    auto* probe = static_cast<ProbeEffect*>(static_cast<CFFGLPlugin*>(id));
    const auto before = zeltest::GLStateSnapshot::Capture();
    ASSERT_EQ(Process(id), FF_SUCCESS);
    EXPECT_EQ(probe->boundProgramInRender, probe->Program());
    EXPECT_NE(probe->Program(), 0u);
    EXPECT_GL_STATE_UNCHANGED(before);
    EXPECT_EQ(CallU(FF_DEINSTANTIATE_GL, 0, id).UIntValue, FF_SUCCESS);
}

TEST_F(PluginSequence, HooksRunInHostOrder) {
    g_events.clear();
    FFInstanceID id = Instantiate();
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(g_events, (std::vector<std::string>{"construct", "init"}));

    // A never-connected instance is connected by its first frame, before anything renders.
    g_events.clear();
    ASSERT_EQ(Process(id), FF_SUCCESS);
    ASSERT_EQ(Process(id), FF_SUCCESS);
    EXPECT_EQ(g_events, (std::vector<std::string>{"connect", "update", "render", "update", "render"}));
    EXPECT_TRUE(static_cast<CFFGLPlugin*>(id)->IsConnected());

    // Deinstantiating a connected instance disconnects it before GL is released.
    g_events.clear();
    ASSERT_EQ(CallU(FF_DEINSTANTIATE_GL, 0, id).UIntValue, FF_SUCCESS);
    EXPECT_EQ(g_events, (std::vector<std::string>{"disconnect", "clean", "delete"}));

    // Explicit connect and disconnect: hooks run on changes only.
    id = Instantiate();
    ASSERT_NE(id, nullptr);
    g_events.clear();
    EXPECT_EQ(CallU(FF_CONNECT, 0, id).UIntValue, FF_SUCCESS);
    EXPECT_EQ(CallU(FF_CONNECT, 0, id).UIntValue, FF_SUCCESS);
    ASSERT_EQ(Process(id), FF_SUCCESS);
    EXPECT_EQ(CallU(FF_DISCONNECT, 0, id).UIntValue, FF_SUCCESS);
    ASSERT_EQ(CallU(FF_DEINSTANTIATE_GL, 0, id).UIntValue, FF_SUCCESS);
    EXPECT_EQ(g_events,
              (std::vector<std::string>{"connect", "update", "render", "disconnect", "clean", "delete"}));
    // The id is dead now.
    EXPECT_EQ(Process(id), FF_FAIL);
    EXPECT_EQ(CallU(FF_DEINSTANTIATE_GL, 0, id).UIntValue, FF_FAIL);
}

TEST_F(PluginSequence, ResizeStoresTheViewportAndNothingElse) {
    FFInstanceID id = Instantiate(64, 32);
    ASSERT_NE(id, nullptr);
    auto* plugin = static_cast<CFFGLPlugin*>(id);
    g_events.clear();
    const auto before = zeltest::GLStateSnapshot::Capture();
    const FFGLViewport vp{1, 2, 5, 7};
    EXPECT_EQ(CallP(FF_RESIZE, &vp, id).UIntValue, FF_SUCCESS);
    EXPECT_EQ(plugin->currentViewport.x, 1u);
    EXPECT_EQ(plugin->currentViewport.y, 2u);
    EXPECT_EQ(plugin->currentViewport.width, 5u);
    EXPECT_EQ(plugin->currentViewport.height, 7u);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(static_cast<ffglqs::Plugin*>(plugin)->GetFrame(), 0);
    EXPECT_GL_STATE_UNCHANGED(before);
    EXPECT_EQ(CallP(FF_RESIZE, nullptr, id).UIntValue, FF_FAIL);

    ASSERT_EQ(Process(id), FF_SUCCESS);
    const auto px = ReadBack();
    EXPECT_FLOAT_EQ(px[4], 5.0f);  // the next frame's resolution
    EXPECT_FLOAT_EQ(px[5], 7.0f);
    EXPECT_EQ(CallU(FF_DEINSTANTIATE_GL, 0, id).UIntValue, FF_SUCCESS);
}

TEST_F(PluginSequence, FailedGLInitialisationLeavesNothingBehind) {
    struct Case {
        const char* what;
        bool broken, failInit;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"program does not compile", true, false, {"construct", "clean", "delete"}},
        {"init hook fails", false, true, {"construct", "init", "clean", "delete"}},
    };
    for (const Case& c : cases) {
        g_brokenShader = c.broken;
        g_failInit = c.failInit;
        g_events.clear();
        const long live = ffglex::GLObjects::LiveCount();
        const auto names = zeltest::CountLiveGLNames();
        const auto before = zeltest::GLStateSnapshot::Capture();
        EXPECT_EQ(Instantiate(), nullptr) << c.what;
        EXPECT_EQ(ffgl::LiveInstanceCount(), 0u) << c.what;
        EXPECT_EQ(g_events, c.events) << c.what;
        EXPECT_EQ(ffglex::GLObjects::LiveCount(), live) << c.what;
        EXPECT_EQ(zeltest::CountLiveGLNames(), names) << c.what;
        EXPECT_GL_STATE_UNCHANGED(before);
    }
}

TEST_F(PluginSequence, InstanceQueriesAndEvents) {
    FFInstanceID id = Instantiate();
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(CallU(FF_GET_INPUT_STATUS, 0, id).UIntValue, FF_INPUT_IN_USE);
    EXPECT_EQ(CallU(FF_GET_INPUT_STATUS, 1, id).UIntValue, FF_FAIL);
    SetParam(id, 0, 1.5f);
    EXPECT_EQ(FFMixedToFloat(CallU(FF_GET_PARAMETER, 0, id)), 1.5f);
    EXPECT_STREQ(static_cast<const char*>(CallU(FF_GET_PARAMETER_DISPLAY, 0, id).PointerValue), "1.500000");
    EXPECT_EQ(CallU(FF_GET_PARAMETER_DISPLAY, 2, id).PointerValue, nullptr);

    // Element value of an option, per instance, announced through the events queue.
    FFSetElementValue ev{1, 2, FFMixedFromFloat(9.0f)};
    EXPECT_EQ(CallP(FF_SET_PARAMETER_ELEMENT_VALUE, &ev, id).UIntValue, FF_SUCCESS);
    const FFElementRef ref{1, 2};
    EXPECT_EQ(FFMixedToFloat(CallP(FF_GET_PARAMETER_ELEMENT_VALUE, &ref, id)), 9.0f);
    EXPECT_EQ(FFMixedToFloat(CallP(FF_GET_PARAMETER_ELEMENT_VALUE, &ref)), 2.0f) << "prototype unchanged";
    FFParamEvents events{0, nullptr};
    EXPECT_EQ(CallP(FF_GET_PARAMETER_EVENTS, &events, id).UIntValue, FF_SUCCESS);
    EXPECT_EQ(events.numEvents, 1u);
    FFParamEvent out[4]{};
    events = {4, out};
    EXPECT_EQ(CallP(FF_GET_PARAMETER_EVENTS, &events, id).UIntValue, FF_SUCCESS);
    ASSERT_EQ(events.numEvents, 1u);
    EXPECT_EQ(out[0].ParameterNumber, 1u);
    EXPECT_EQ(out[0].eventFlags, FF_EVENT_FLAG_ELEMENTS);
    events = {4, out};
    EXPECT_EQ(CallP(FF_GET_PARAMETER_EVENTS, &events, id).UIntValue, FF_SUCCESS);
    EXPECT_EQ(events.numEvents, 0u) << "reported events are consumed";

    FFHostInfo host{"Test Host", "9.1"};
    EXPECT_EQ(CallP(FF_SET_HOSTINFO, &host, id).UIntValue, FF_SUCCESS);
    EXPECT_EQ(static_cast<CFFGLPlugin*>(id)->hostName, "Test Host");
    EXPECT_EQ(CallU(FF_SET_SAMPLERATE, 48000, id).UIntValue, FF_SUCCESS);
    EXPECT_EQ(static_cast<CFFGLPlugin*>(id)->sampleRate, 48000u);
    EXPECT_EQ(CallU(FF_ENABLE_PLUGIN_CAP, FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, id).UIntValue, FF_FAIL);
    EXPECT_EQ(CallU(FF_DEINSTANTIATE_GL, 0, id).UIntValue, FF_SUCCESS);
}

}  // namespace

// plugMain dispatch without a GL context: identity records, the prototype's life, every global
// query, and the failure answers for bad input. The plug-in here is a test effect registered by
// the fixture; the real module's identity is checked through the built library in tests/abi.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "ffgl/FFGLMain.h"
#include "ffgl/FFGLQuickStart.h"
#include "host/driver/FFGLHost.h"

namespace {

using zelhost::IsCleanFail;

int g_constructed = 0, g_destroyed = 0;
enum class FactoryMode { Build, Fail, Throw };
FactoryMode g_mode = FactoryMode::Build;

class CountingEffect : public ffglqs::Effect {
public:
    CountingEffect() {
        ++g_constructed;
        AddParam(ffglqs::ParamRange::Create("Level", 0.3f, {-1.0f, 2.0f}));
        AddParam(ffglqs::ParamOption::Create("Shape", {"Dot", "Ring", "Bar"}, 2));
        SetParamDisplayName(0, "Level Shown", false);
        SetFragmentShader("void main() { fragColor = vec4(Level); }\n");
    }
    ~CountingEffect() override { ++g_destroyed; }
    FFResult Render(FFGLProcessGL*) override { return FF_SUCCESS; }
};

FFResult Factory(CFFGLPlugin** out) {
    switch (g_mode) {
        case FactoryMode::Fail:
            return FF_FAIL;
        case FactoryMode::Throw:
            throw std::runtime_error("factory failure");
        case FactoryMode::Build:
            break;
    }
    *out = new CountingEffect();
    return FF_SUCCESS;
}

FFMixed Call(FFUInt32 code, FFMixed input = FFMixedFromUInt(0), FFInstanceID instance = nullptr) {
    return ffgl::Dispatch(code, input, instance);
}
FFMixed CallU(FFUInt32 code, FFUInt32 v, FFInstanceID instance = nullptr) {
    return Call(code, FFMixedFromUInt(v), instance);
}
FFMixed CallP(FFUInt32 code, const void* p, FFInstanceID instance = nullptr) {
    return Call(code, FFMixedFromPointer(p), instance);
}

class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_constructed = g_destroyed = 0;
        g_mode = FactoryMode::Build;
        info_ = std::make_unique<CFFGLPluginInfo>(Factory, "T3ST", "Dispatch Test", 2, 1, 3, 4, FF_EFFECT,
                                                  "a description", "an about text", "DT");
    }
    void TearDown() override {
        Call(FF_DEINITIALISE);
        info_.reset();
        EXPECT_EQ(g_constructed, g_destroyed) << "instances leaked";
    }
    std::unique_ptr<CFFGLPluginInfo> info_;
};

TEST_F(DispatchTest, InfoRecordsAreCopiedByteExact) {
    struct Case {
        const char* id;
        const char* name;
        char idBytes[4];
        char nameBytes[16];
    };
    const Case cases[] = {
        {"AB", "Short", {'A', 'B', 0, 0}, {'S', 'h', 'o', 'r', 't'}},
        {"WXYZQ",
         "ABCDEFGHIJKLMNOPQRS",
         {'W', 'X', 'Y', 'Z'},
         {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'}},
    };
    for (const Case& c : cases) {
        CFFGLPluginInfo info(Factory, c.id, c.name, 2, 1, 1, 0, FF_SOURCE, "", "");
        const FFMixed r = CallU(FF_GET_INFO, 0);
        const auto* rec = static_cast<const FFPluginInfo*>(r.PointerValue);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->APIMajorVersion, 2u);
        EXPECT_EQ(rec->APIMinorVersion, 1u);
        EXPECT_EQ(std::memcmp(rec->PluginUniqueID, c.idBytes, 4), 0) << c.id;
        EXPECT_EQ(std::memcmp(rec->PluginName, c.nameBytes, 16), 0) << c.name;
        EXPECT_EQ(rec->PluginType, static_cast<FFUInt32>(FF_SOURCE));
    }
}

TEST_F(DispatchTest, ExtendedInfoAndShortName) {
    const auto* ext = static_cast<const FFPluginExtendedInfo*>(CallU(FF_GET_EXTENDED_INFO, 0).PointerValue);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->PluginMajorVersion, 3u);
    EXPECT_EQ(ext->PluginMinorVersion, 4u);
    EXPECT_STREQ(ext->Description, "a description");
    EXPECT_STREQ(ext->About, "an about text");
    EXPECT_EQ(ext->FreeFrameExtendedDataSize, 0u);
    EXPECT_EQ(ext->FreeFrameExtendedDataBlock, nullptr);
    EXPECT_STREQ(static_cast<const char*>(CallU(FF_GET_PLUGIN_SHORT_NAME, 0).PointerValue), "DT");
    EXPECT_EQ(g_constructed, 0) << "identity queries need no prototype";
}

TEST_F(DispatchTest, PrototypeIsCreatedOnceByTheFirstQueryAndDeletedByDeinitialise) {
    EXPECT_FALSE(ffgl::HasPrototype());
    EXPECT_EQ(CallU(FF_GET_NUM_PARAMETERS, 0).UIntValue, 2u);
    EXPECT_EQ(g_constructed, 1);
    EXPECT_EQ(CallU(FF_INITIALISE_V2, 0).UIntValue, FF_SUCCESS);
    EXPECT_EQ(CallU(FF_GET_NUM_PARAMETERS, 0).UIntValue, 2u);
    EXPECT_EQ(g_constructed, 1);
    EXPECT_EQ(CallU(FF_DEINITIALISE, 0).UIntValue, FF_SUCCESS);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_FALSE(ffgl::HasPrototype());
    EXPECT_EQ(CallU(FF_INITIALISE_V2, 0).UIntValue, FF_SUCCESS);
    EXPECT_EQ(g_constructed, 2);
}

TEST_F(DispatchTest, FactoryFailureOrExceptionAnswersFail) {
    for (const FactoryMode mode : {FactoryMode::Fail, FactoryMode::Throw}) {
        g_mode = mode;
        EXPECT_TRUE(IsCleanFail(CallU(FF_INITIALISE_V2, 0)));
        EXPECT_TRUE(IsCleanFail(CallU(FF_GET_NUM_PARAMETERS, 0)));
        EXPECT_EQ(CallP(FF_GET_PARAMETER_NAME, nullptr).PointerValue, nullptr);
        const FFGLViewport vp{0, 0, 8, 8};
        EXPECT_TRUE(IsCleanFail(CallP(FF_INSTANTIATE_GL, &vp)));
        EXPECT_FALSE(ffgl::HasPrototype());
    }
    EXPECT_EQ(ffgl::LiveInstanceCount(), 0u);
}

TEST_F(DispatchTest, NoRegisteredPluginAnswersFail) {
    info_.reset();
    EXPECT_EQ(CallU(FF_GET_INFO, 0).PointerValue, nullptr);
    EXPECT_EQ(CallU(FF_GET_EXTENDED_INFO, 0).PointerValue, nullptr);
    EXPECT_TRUE(IsCleanFail(CallU(FF_INITIALISE_V2, 0)));
    EXPECT_TRUE(IsCleanFail(CallU(FF_GET_NUM_PARAMETERS, 0)));
}

TEST_F(DispatchTest, Capabilities) {
    struct Case {
        FFUInt32 cap, answer;
    };
    const Case cases[] = {{5, 1}, {10, 1}, {11, 1}, {16, 0}, {0, 0},
                          {1, 0}, {4, 0},  {12, 0}, {99, 0}, {0xFFFFFFFFu, 0}};
    for (const Case& c : cases) {
        const FFMixed r = CallU(FF_GET_PLUGIN_CAPS, c.cap);
        EXPECT_EQ(r.PointerValue, reinterpret_cast<void*>(static_cast<std::uintptr_t>(c.answer)))
            << "cap " << c.cap;
    }
}

TEST_F(DispatchTest, ParameterQueriesFromThePrototype) {
    EXPECT_STREQ(static_cast<const char*>(CallU(FF_GET_PARAMETER_NAME, 0).PointerValue), "Level");
    EXPECT_STREQ(static_cast<const char*>(CallU(FF_GET_PARAMETER_NAME, 1).PointerValue), "Shape");
    EXPECT_EQ(FFMixedToFloat(CallU(FF_GET_PARAMETER_DEFAULT, 0)), 0.3f);
    EXPECT_EQ(FFMixedToFloat(CallU(FF_GET_PARAMETER_DEFAULT, 1)), 2.0f);
    EXPECT_EQ(CallU(FF_GET_PARAMETER_TYPE, 0).UIntValue, static_cast<FFUInt32>(FF_TYPE_STANDARD));
    EXPECT_EQ(CallU(FF_GET_PARAMETER_TYPE, 1).UIntValue, static_cast<FFUInt32>(FF_TYPE_OPTION));
    EXPECT_EQ(CallU(FF_GET_PARAMETER_USAGE, 0).UIntValue, static_cast<FFUInt32>(FF_USAGE_STANDARD));
    EXPECT_EQ(CallU(FF_GET_PARAMETER_VISIBILITY, 1).UIntValue, 1u);
    EXPECT_EQ(CallU(FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, 0).UIntValue, 0u);
    EXPECT_EQ(CallU(FF_GET_NUM_ELEMENT_SEPARATORS, 1).UIntValue, 0u);

    FFRange range{0, -5.0f, -5.0f};
    EXPECT_EQ(CallP(FF_GET_RANGE, &range).UIntValue, FF_SUCCESS);
    EXPECT_EQ(range.min, -1.0f);
    EXPECT_EQ(range.max, 2.0f);
    FFRange optionRange{1, -5.0f, -5.0f};
    EXPECT_EQ(CallP(FF_GET_RANGE, &optionRange).UIntValue, FF_SUCCESS);
    EXPECT_EQ(optionRange.min, 0.0f);
    EXPECT_EQ(optionRange.max, 2.0f);

    EXPECT_EQ(CallU(FF_GET_NUM_PARAMETER_ELEMENTS, 1).UIntValue, 3u);
    EXPECT_EQ(CallU(FF_GET_NUM_PARAMETER_ELEMENTS, 0).UIntValue, 1u);
    const char* labels[] = {"Dot", "Ring", "Bar"};
    for (FFUInt32 e = 0; e < 3; ++e) {
        const FFElementRef ref{1, e};
        EXPECT_STREQ(static_cast<const char*>(CallP(FF_GET_PARAMETER_ELEMENT_NAME, &ref).PointerValue),
                     labels[e]);
        EXPECT_EQ(FFMixedToFloat(CallP(FF_GET_PARAMETER_ELEMENT_VALUE, &ref)), static_cast<float>(e));
    }
}

TEST_F(DispatchTest, ParameterGroupStringRequest) {
    char buffer[8] = {};
    FFStringRequest request{0, buffer, sizeof buffer};
    EXPECT_EQ(CallP(FF_GET_PARAMETER_GROUP, &request).UIntValue, FF_SUCCESS);
    EXPECT_EQ(buffer[0], '\0');  // no group: nothing written
    FFStringRequest noBuffer{0, nullptr, 8};
    FFStringRequest noRoom{0, buffer, 0};
    FFStringRequest badIndex{7, buffer, 8};
    for (const FFStringRequest* r : {&noBuffer, &noRoom, &badIndex}) {
        EXPECT_TRUE(IsCleanFail(CallP(FF_GET_PARAMETER_GROUP, r)));
    }
}

TEST_F(DispatchTest, ThumbnailIsAbsentWithZeroSize) {
    FFThumbnail thumb{77, 88, nullptr};
    EXPECT_TRUE(IsCleanFail(CallP(FF_GET_THUMBNAIL, &thumb)));
    EXPECT_EQ(thumb.width, 0u);
    EXPECT_EQ(thumb.height, 0u);
    EXPECT_TRUE(IsCleanFail(CallP(FF_GET_THUMBNAIL, nullptr)));
}

TEST_F(DispatchTest, InstantiateWithoutViewportCreatesNothing) {
    ASSERT_EQ(CallU(FF_INITIALISE_V2, 0).UIntValue, FF_SUCCESS);
    const int before = g_constructed;
    EXPECT_TRUE(IsCleanFail(CallP(FF_INSTANTIATE_GL, nullptr)));
    EXPECT_EQ(g_constructed, before);
    EXPECT_EQ(ffgl::LiveInstanceCount(), 0u);
}

// Bad input of every kind: the answer is a failure with all 8 bytes defined (a null pointer for
// the codes that answer a pointer), and nothing is created.
TEST_F(DispatchTest, BadInputAnswersFail) {
    ASSERT_EQ(CallU(FF_INITIALISE_V2, 0).UIntValue, FF_SUCCESS);
    int notAnInstance = 0;
    FFInstanceID stranger = &notAnInstance;
    const FFElementRef badElement{1, 3};
    const FFElementRef badParam{2, 0};
    FFRange badRange{2, 0, 0};
    struct Case {
        const char* what;
        FFUInt32 code;
        FFMixed input;
        FFInstanceID instance;
        bool pointerAnswer;
    };
    const FFMixed zero = FFMixedFromUInt(0);
    const Case cases[] = {
        {"retired 1", 1, zero, nullptr, false},
        {"retired 3", 3, zero, nullptr, false},
        {"retired 11", 11, zero, nullptr, false},
        {"retired 12", 12, zero, nullptr, false},
        {"retired 14", 14, zero, nullptr, false},
        {"unknown 52", 52, zero, nullptr, false},
        {"unknown 9999", 9999, zero, nullptr, false},
        {"name bad index", FF_GET_PARAMETER_NAME, FFMixedFromUInt(2), nullptr, true},
        {"default bad index", FF_GET_PARAMETER_DEFAULT, FFMixedFromUInt(2), nullptr, false},
        {"type bad index", FF_GET_PARAMETER_TYPE, FFMixedFromUInt(2), nullptr, false},
        {"usage bad index", FF_GET_PARAMETER_USAGE, FFMixedFromUInt(2), nullptr, false},
        {"visibility bad index", FF_GET_PARAMETER_VISIBILITY, FFMixedFromUInt(2), nullptr, false},
        {"elements bad index", FF_GET_NUM_PARAMETER_ELEMENTS, FFMixedFromUInt(2), nullptr, false},
        {"extensions bad index", FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, FFMixedFromUInt(2), nullptr, false},
        {"element name bad element", FF_GET_PARAMETER_ELEMENT_NAME, FFMixedFromPointer(&badElement), nullptr,
         true},
        {"element name bad param", FF_GET_PARAMETER_ELEMENT_NAME, FFMixedFromPointer(&badParam), nullptr,
         true},
        {"element name null", FF_GET_PARAMETER_ELEMENT_NAME, FFMixedFromPointer(nullptr), nullptr, true},
        {"element value bad element", FF_GET_PARAMETER_ELEMENT_VALUE, FFMixedFromPointer(&badElement),
         nullptr, false},
        {"element value null", FF_GET_PARAMETER_ELEMENT_VALUE, FFMixedFromPointer(nullptr), nullptr, false},
        {"range bad index", FF_GET_RANGE, FFMixedFromPointer(&badRange), nullptr, false},
        {"range null", FF_GET_RANGE, FFMixedFromPointer(nullptr), nullptr, false},
        {"separator index", FF_GET_SEPARATOR_ELEMENT_INDEX, FFMixedFromPointer(&badParam), nullptr, false},
        {"file extension", FF_GET_FILE_PARAMETER_EXTENSION, FFMixedFromPointer(&badParam), nullptr, true},
        {"count, stranger instance", FF_GET_NUM_PARAMETERS, zero, stranger, false},
        {"name, stranger instance", FF_GET_PARAMETER_NAME, zero, stranger, true},
        {"set, no instance", FF_SET_PARAMETER, zero, nullptr, false},
        {"get, no instance", FF_GET_PARAMETER, zero, nullptr, false},
        {"get, stranger instance", FF_GET_PARAMETER, zero, stranger, false},
        {"display, no instance", FF_GET_PARAMETER_DISPLAY, zero, nullptr, true},
        {"set element, no instance", FF_SET_PARAMETER_ELEMENT_VALUE, zero, nullptr, false},
        {"events, no instance", FF_GET_PARAMETER_EVENTS, zero, nullptr, false},
        {"display name, no instance", FF_GET_PARAMETER_DISPLAY_NAME, zero, nullptr, false},
        {"input status, no instance", FF_GET_INPUT_STATUS, zero, nullptr, false},
        {"process, stranger instance", FF_PROCESS_OPENGL, zero, stranger, false},
        {"deinstantiate, no instance", FF_DEINSTANTIATE_GL, zero, nullptr, false},
        {"deinstantiate, stranger", FF_DEINSTANTIATE_GL, zero, stranger, false},
        {"set time, no instance", FF_SET_TIME, zero, nullptr, false},
        {"connect, no instance", FF_CONNECT, zero, nullptr, false},
        {"disconnect, stranger", FF_DISCONNECT, zero, stranger, false},
        {"resize, no instance", FF_RESIZE, zero, nullptr, false},
        {"beat, no instance", FF_SET_BEATINFO, zero, nullptr, false},
        {"host info, no instance", FF_SET_HOSTINFO, zero, nullptr, false},
        {"sample rate, no instance", FF_SET_SAMPLERATE, zero, nullptr, false},
        {"enable capability", FF_ENABLE_PLUGIN_CAP, FFMixedFromUInt(16), nullptr, false},
    };
    for (const Case& c : cases) {
        const FFMixed r = ffgl::Dispatch(c.code, c.input, c.instance);
        if (c.pointerAnswer) {
            EXPECT_EQ(r.PointerValue, nullptr) << c.what;
        } else {
            EXPECT_TRUE(IsCleanFail(r)) << c.what << ": " << r.PointerValue;
        }
    }
    EXPECT_EQ(ffgl::LiveInstanceCount(), 0u);
}

TEST_F(DispatchTest, LogCallbackIsStored) {
    struct Sink {
        static void FF_CALL Log(const char*) {}
    };
    ffgl::SetLogCallback(&Sink::Log);
    EXPECT_EQ(ffgl::GetLogCallback(), &Sink::Log);
    ffgl::SetLogCallback(nullptr);
    EXPECT_EQ(ffgl::GetLogCallback(), nullptr);
}

}  // namespace

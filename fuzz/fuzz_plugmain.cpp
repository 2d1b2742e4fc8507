// libFuzzer target over plugMain: the input bytes decode into a sequence of host calls made against
// a small pool of real instances in one real EGL context (llvmpipe), as a careless or hostile host
// would make them. Every function code is reachable (known, retired and unknown), with parameter
// indices in and out of range, NaN/inf/huge values, text with odd bytes, records passed by pointer
// (or null where a host may send null), texture records that lie about their sizes or name deleted
// and foreign textures, process records with zero or many inputs, and calls in odd orders.
//
// Besides crashes and sanitizer reports, every call is checked for what a host relies on:
//   - the GL state a host hands over (framebuffer bindings, viewport, program, texture units, ...)
//     is the same afterwards;
//   - a frame drawn into the float host target holds valid premultiplied colour: finite, alpha in
//     0..1, no colour channel below 0 or above alpha;
//   - whenever no instance is alive, the plug-in holds no GL object.
// A broken expectation prints what happened and aborts, which libFuzzer records as a crash.
//
// State persists across inputs: the pool is carried over. Making an instance compiles its programs
// (seconds on llvmpipe) and a frame runs a dozen passes over the 480-wide mask field (a fifth of a
// second), while every other call takes microseconds. So instantiation and frames are rationed by
// the number of inputs run (one instantiation per kInstantiateEvery inputs, one frame on a live
// instance per kFrameEvery): the fuzzer then spends its time on the many cheap calls and orders,
// and still draws thousands of frames over a long run. A crashing input replayed on its own starts
// with both allowances available.
#include <GL/glew.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ffgl/FFGL.h"
#include "ffgl/FFGLExtensions.h"
#include "host/gl/EglContext.h"
#include "tests/support/GLStateSnapshot.h"

FF_EXPORT FFMixed FF_CALL plugMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID);
FF_EXPORT void FF_CALL SetLogCallback(FFLogCallbackFn callback);

namespace {

constexpr int kTargetSize = 64;  // host framebuffers; frames never exceed this
constexpr int kSlots = 4;        // instances alive at most
constexpr long kInstantiateEvery = 400;
constexpr long kFrameEvery = 20;
constexpr int kMaxOpsPerInput = 48;

[[noreturn]] void Finding(const std::string& what) {
    std::fprintf(stderr, "\n*** fuzz finding: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

void FF_CALL QuietLog(const char*) {}

struct HostFbo {
    GLuint fbo = 0, tex = 0;
    bool isFloat = false;
};

struct World {
    zelhost::EglContext context;
    HostFbo targets[2];         // RGBA8 and RGBA32F
    GLuint inputs[4] = {};      // 16x16 RGBA8, 64x64 RGBA8 (40x20 used), 8x4 RGBA32F with NaN/inf/>1, 1x1
    GLuint deletedTexture = 0;  // a name that was a texture once
    GLuint renderbuffer = 0;    // a live object that is not a texture
    FFInstanceID slots[kSlots] = {};
    FFInstanceID dead = nullptr;  // the last instance deinstantiated
    std::vector<FFUInt32> textParams;
    FFUInt32 numParams = 0;
    long baselineObjects = 0;
};

World* g_world = nullptr;
int g_foreignInstance = 0;

GLuint MakeTexture(GLenum internal, int w, int h, GLenum type, const void* data) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, GL_RGBA, type, data);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

World* SetUpWorld() {
    auto* w = new World();
    if (!w->context.Create()) {
        std::fprintf(stderr, "fuzz: no GL context: %s\n", w->context.Error().c_str());
        std::exit(1);
    }
    SetLogCallback(QuietLog);
    for (int i = 0; i < 2; ++i) {
        HostFbo& t = w->targets[i];
        t.isFloat = i == 1;
        t.tex = MakeTexture(t.isFloat ? GL_RGBA32F : GL_RGBA8, kTargetSize, kTargetSize,
                            t.isFloat ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &t.fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.tex, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // A keyed, saturated picture: a bright block over transparency, premultiplied.
    std::vector<std::uint8_t> pic(64 * 64 * 4, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            std::uint8_t* p = &pic[(y * 64 + x) * 4];
            const bool in = x > 8 && x < 30 && y > 3 && y < 17;
            p[0] = in ? 0 : 40, p[1] = in ? 255 : 0, p[2] = in ? 255 : 0, p[3] = in ? 255 : 60;
        }
    std::vector<std::uint8_t> small(16 * 16 * 4);
    for (std::size_t i = 0; i < small.size(); ++i) small[i] = static_cast<std::uint8_t>(i * 37);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    std::vector<float> hostile(8 * 4 * 4);
    const float values[] = {nan, inf, -inf, 4.0f, -2.0f, 1e30f, 0.5f, 1.0f};
    for (std::size_t i = 0; i < hostile.size(); ++i) hostile[i] = values[(i * 5 + i / 3) % 8];
    const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    w->inputs[0] = MakeTexture(GL_RGBA8, 16, 16, GL_UNSIGNED_BYTE, small.data());
    w->inputs[1] = MakeTexture(GL_RGBA8, 64, 64, GL_UNSIGNED_BYTE, pic.data());
    w->inputs[2] = MakeTexture(GL_RGBA32F, 8, 4, GL_FLOAT, hostile.data());
    w->inputs[3] = MakeTexture(GL_RGBA32F, 1, 1, GL_FLOAT, one);
    glGenTextures(1, &w->deletedTexture);
    glBindTexture(GL_TEXTURE_2D, w->deletedTexture);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &w->deletedTexture);  // the name stays in w->deletedTexture
    glGenRenderbuffers(1, &w->renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, w->renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);

    plugMain(FF_INITIALISE_V2, FFMixed{0}, nullptr);
    w->numParams = plugMain(FF_GET_NUM_PARAMETERS, FFMixed{0}, nullptr).UIntValue;
    if (w->numParams == FF_FAIL) w->numParams = 0;
    for (FFUInt32 i = 0; i < w->numParams; ++i) {
        FFMixed in{};
        in.UIntValue = i;
        const FFUInt32 type = plugMain(FF_GET_PARAMETER_TYPE, in, nullptr).UIntValue;
        if (type == FF_TYPE_TEXT || type == FF_TYPE_FILE) w->textParams.push_back(i);
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    w->baselineObjects = ffglex::GLObjects::LiveCount();
    return w;
}

bool IsTextParam(const World& w, FFUInt32 index) {
    for (FFUInt32 t : w.textParams)
        if (t == index) return true;
    return false;
}

FFMixed U(FFUInt32 v) {
    FFMixed m{};
    m.UIntValue = v;
    return m;
}
FFMixed P(const void* p) {
    FFMixed m{};
    m.PointerValue = const_cast<void*>(p);
    return m;
}
FFUInt32 Bits(float f) {
    FFUInt32 u = 0;
    std::memcpy(&u, &f, 4);
    return u;
}

// Values a host may send: ordinary, at and beyond the ends, not numbers at all.
float FuzzFloat(FuzzedDataProvider& in) {
    static const float kTable[] = {0.0f,
                                   1.0f,
                                   0.5f,
                                   -1.0f,
                                   2.0f,
                                   -0.0f,
                                   100.0f,
                                   -100.0f,
                                   1e30f,
                                   -1e30f,
                                   std::numeric_limits<float>::max(),
                                   -std::numeric_limits<float>::max(),
                                   std::numeric_limits<float>::denorm_min(),
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   std::nanf(""),
                                   -std::nanf(""),
                                   0.999999f,
                                   1.000001f,
                                   3.0f,
                                   9.0f,
                                   1e9f};
    const std::uint8_t k = in.ConsumeIntegral<std::uint8_t>();
    if (k < 200) return kTable[k % (sizeof kTable / sizeof kTable[0])];
    if (k < 230) return in.ConsumeFloatingPointInRange(-2.0f, 12.0f);
    const FFUInt32 bits = in.ConsumeIntegral<FFUInt32>();
    float f = 0.0f;
    std::memcpy(&f, &bits, 4);
    return f;
}

double FuzzTime(FuzzedDataProvider& in, double& clock) {
    switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0:
            return clock;  // stands still
        case 1:
            return clock -= in.ConsumeFloatingPointInRange(0.0, 5.0);  // backwards
        case 2:
            return clock += 1e6;  // jumps
        case 3:
            return std::nan("");
        case 4:
            return std::numeric_limits<double>::infinity();
        case 5:
            return -std::numeric_limits<double>::infinity();
        case 6:
            return -1e300;
        case 7:
            return in.ConsumeFloatingPoint<double>();
        default:
            return clock += 1.0 / 30.0;
    }
}

// A parameter index, element index or input number: mostly in range, sometimes far out.
FFUInt32 FuzzIndex(FuzzedDataProvider& in, FFUInt32 count) {
    switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0:
            return count;
        case 1:
            return 0xFFFFFFFFu;
        case 2:
            return 0x80000000u;
        case 3:
            return in.ConsumeIntegral<FFUInt32>();
        default:
            return count ? in.ConsumeIntegralInRange<FFUInt32>(0, count - 1) : 0;
    }
}

FFUInt32 FuzzSize(FuzzedDataProvider& in) {
    static const FFUInt32 kSizes[] = {0,    1,    2,     3,           7,           16,         20,
                                      33,   40,   63,    64,          65,          128,        1920,
                                      4096, 8192, 65535, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    return kSizes[in.ConsumeIntegralInRange<std::size_t>(0, sizeof kSizes / sizeof kSizes[0] - 1)];
}

FFGLViewport FuzzViewport(FuzzedDataProvider& in) {
    FFGLViewport v{};
    v.x = in.ConsumeBool() ? 0 : FuzzSize(in);
    v.y = in.ConsumeBool() ? 0 : FuzzSize(in);
    v.width = FuzzSize(in);
    v.height = FuzzSize(in);
    // Tall strips stay tall: the mask field's longer side is bounded (2048 texels), so they cost
    // no more than other sizes.
    return v;
}

// Text with odd bytes: empty, long, high bytes, embedded control characters (zero-terminated).
std::string FuzzText(FuzzedDataProvider& in) {
    std::string s = in.ConsumeRandomLengthString(300);
    if (in.ConsumeBool()) s += "\xff\xfe\x01\x7f";
    return s;
}

FFInstanceID PickInstance(FuzzedDataProvider& in, const World& w) {
    const int k = in.ConsumeIntegralInRange(0, kSlots + 3);
    if (k < kSlots) return w.slots[k];
    if (k == kSlots) return w.dead;
    if (k == kSlots + 1) return &g_foreignInstance;
    if (k == kSlots + 2) return nullptr;
    return w.slots[0] ? w.slots[0] : w.dead;
}

GLuint PickTexture(FuzzedDataProvider& in, const World& w) {
    const int k = in.ConsumeIntegralInRange(0, 9);
    if (k < 4) return w.inputs[k];
    switch (k) {
        case 4:
            return w.deletedTexture;
        case 5:
            return w.renderbuffer;  // a name, but not a texture
        case 6:
            return 0;
        case 7:
            return w.targets[in.ConsumeBool()].tex;  // the host's own target: read while drawn into
        case 8:
            return in.ConsumeIntegral<FFUInt32>();
        default:
            return w.inputs[1];
    }
}

// A texture record: mostly honest about one of our inputs, often not.
FFGLTexture FuzzTexture(FuzzedDataProvider& in, const World& w) {
    FFGLTexture t{};
    t.Handle = PickTexture(in, w);
    if (in.ConsumeBool()) {
        static const FFUInt32 kHonest[][4] = {{16, 16, 16, 16}, {40, 20, 64, 64}, {8, 4, 8, 4}, {1, 1, 1, 1}};
        const auto& h = kHonest[in.ConsumeIntegralInRange(0, 3)];
        t.Width = h[0], t.Height = h[1], t.HardwareWidth = h[2], t.HardwareHeight = h[3];
    } else {
        t.Width = FuzzSize(in), t.Height = FuzzSize(in);
        t.HardwareWidth = FuzzSize(in), t.HardwareHeight = FuzzSize(in);
    }
    return t;
}

struct GlState {
    zeltest::GLStateSnapshot snapshot;
};

void CheckStateUnchanged(const zeltest::GLStateSnapshot& before, FFUInt32 code) {
    const std::string diff = zeltest::GLStateSnapshot::Capture().DiffFrom(before);
    if (!diff.empty()) Finding("GL state changed by code " + std::to_string(code) + ":\n" + diff);
}

// The viewport part of the float target after a successful frame.
void CheckOutputValid(int vw, int vh) {
    std::vector<float> px(static_cast<std::size_t>(vw) * vh * 4);
    glReadPixels(0, 0, vw, vh, GL_RGBA, GL_FLOAT, px.data());
    for (std::size_t i = 0; i < px.size(); i += 4) {
        const float a = px[i + 3];
        bool bad = !std::isfinite(a) || a < 0.0f || a > 1.0f;
        for (int c = 0; c < 3; ++c)
            bad = bad || !std::isfinite(px[i + c]) || px[i + c] < 0.0f || px[i + c] > a;
        if (bad) {
            char text[200];
            std::snprintf(text, sizeof text, "invalid premultiplied output at (%zu,%zu): %g %g %g %g",
                          i / 4 % vw, i / 4 / vw, px[i], px[i + 1], px[i + 2], px[i + 3]);
            Finding(text);
        }
    }
}

struct InputBudget {
    double clock = 1.0;
};
long g_inputsRun = 0;
long g_nextInstantiate = 0;
long g_nextFrame = 0;

int LiveSlots(const World& w) {
    int n = 0;
    for (FFInstanceID id : w.slots) n += id != nullptr;
    return n;
}

void Forget(World& w, FFInstanceID id) {
    for (FFInstanceID& s : w.slots)
        if (s == id) s = nullptr;
    w.dead = id;
}

// One host call decoded from the input.
void OneCall(FuzzedDataProvider& in, World& w, InputBudget& budget) {
    static const FFUInt32 kCodes[] = {0,  2,  4,  5,  6,  7,  8,  9,  10, 13, 15, 16,
                                      17, 18, 19, 20, 21, 22, 23, 31, 32, 33, 34, 35,
                                      36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
                                      48, 49, 50, 51, 1,  3,  11, 12, 14, 52, 99, 0xFFFFFFFFu};
    constexpr std::size_t kNumCodes = sizeof kCodes / sizeof kCodes[0];
    const std::uint8_t pick = in.ConsumeIntegral<std::uint8_t>();
    // Frames and parameter changes are what hosts send most: give them extra weight.
    FFUInt32 code = pick < 40    ? FF_PROCESS_OPENGL
                    : pick < 70  ? FF_SET_PARAMETER
                    : pick < 250 ? kCodes[pick % kNumCodes]
                                 : in.ConsumeIntegral<FFUInt32>();
    FFInstanceID id = PickInstance(in, w);
    const FFUInt32 count = w.numParams;

    // Storage for records passed by pointer; they outlive the call.
    FFGLViewport viewport{};
    FFSetParameter setParam{};
    FFSetElementValue setElement{};
    FFElementRef elementRef{};
    FFRange range{};
    FFThumbnail thumb{};
    FFFileExtensionRef extRef{};
    FFSeparatorRef sepRef{};
    FFBeatInfo beat{};
    FFHostInfo hostInfo{};
    FFStringRequest request{};
    FFParamEvents events{};
    std::vector<FFParamEvent> eventBuffer;
    std::vector<char> textBuffer;
    std::string text1, text2;
    double seconds = 0.0;
    FFGLProcessGL frame{};
    std::vector<FFGLTexture> textures;
    std::vector<FFGLTexture*> texturePtrs;
    std::uint8_t zeros[64] = {};

    const bool nullRecord = in.ConsumeIntegralInRange(0, 15) == 0;
    FFMixed input = U(0);
    int frameW = 0, frameH = 0;
    const HostFbo* target = nullptr;

    switch (code) {
        case FF_INSTANTIATE_GL:
            if (g_inputsRun < g_nextInstantiate || LiveSlots(w) == kSlots) return;
            g_nextInstantiate = g_inputsRun + kInstantiateEvery;
            viewport = FuzzViewport(in);
            input = nullRecord ? P(nullptr) : P(&viewport);
            id = nullptr;
            break;
        case FF_RESIZE:
            viewport = FuzzViewport(in);
            input = nullRecord ? P(nullptr) : P(&viewport);
            break;
        case FF_SET_PARAMETER:
            setParam.ParameterNumber = FuzzIndex(in, count);
            if (IsTextParam(w, setParam.ParameterNumber)) {
                text1 = FuzzText(in);
                setParam.NewParameterValue = in.ConsumeBool() ? P(nullptr) : P(text1.c_str());
            } else {
                setParam.NewParameterValue = U(Bits(FuzzFloat(in)));
            }
            input = nullRecord ? P(nullptr) : P(&setParam);
            break;
        case FF_SET_PARAMETER_ELEMENT_VALUE:
            setElement.ParameterNumber = FuzzIndex(in, count);
            setElement.ElementNumber = FuzzIndex(in, 4);
            setElement.NewParameterValue = U(Bits(FuzzFloat(in)));
            if (IsTextParam(w, setElement.ParameterNumber)) return;  // a text value travels as a pointer
            input = nullRecord ? P(nullptr) : P(&setElement);
            break;
        case FF_GET_PARAMETER_ELEMENT_NAME:
        case FF_GET_PARAMETER_ELEMENT_VALUE:
            elementRef = {FuzzIndex(in, count), FuzzIndex(in, 12)};
            input = nullRecord ? P(nullptr) : P(&elementRef);
            break;
        case FF_GET_RANGE:
            range.parameterNumber = FuzzIndex(in, count);
            input = nullRecord ? P(nullptr) : P(&range);
            break;
        case FF_GET_THUMBNAIL:
            input = nullRecord ? P(nullptr) : P(&thumb);
            break;
        case FF_GET_FILE_PARAMETER_EXTENSION:
            extRef = {FuzzIndex(in, count), FuzzIndex(in, 3)};
            input = nullRecord ? P(nullptr) : P(&extRef);
            break;
        case FF_GET_SEPARATOR_ELEMENT_INDEX:
            sepRef = {FuzzIndex(in, count), FuzzIndex(in, 3)};
            input = nullRecord ? P(nullptr) : P(&sepRef);
            break;
        case FF_SET_BEATINFO:
            beat = {FuzzFloat(in), FuzzFloat(in)};
            input = nullRecord ? P(nullptr) : P(&beat);
            break;
        case FF_SET_HOSTINFO:
            text1 = FuzzText(in);
            text2 = FuzzText(in);
            hostInfo.name = in.ConsumeBool() ? nullptr : text1.c_str();
            hostInfo.version = in.ConsumeBool() ? nullptr : text2.c_str();
            input = nullRecord ? P(nullptr) : P(&hostInfo);
            break;
        case FF_GET_PARAMETER_GROUP:
        case FF_GET_PARAMETER_DISPLAY_NAME: {
            request.parameterNumber = FuzzIndex(in, count);
            const FFUInt32 size = in.ConsumeIntegralInRange<FFUInt32>(0, 40);
            textBuffer.assign(size + 1, 0);
            request.buffer = in.ConsumeIntegralInRange(0, 7) == 0 ? nullptr : textBuffer.data();
            request.maxToWrite = size;
            input = nullRecord ? P(nullptr) : P(&request);
            break;
        }
        case FF_GET_PARAMETER_EVENTS:
            if (in.ConsumeBool()) {
                events.numEvents = in.ConsumeIntegralInRange<FFUInt32>(0, 64);
                eventBuffer.assign(events.numEvents + 1, FFParamEvent{});
                events.events = eventBuffer.data();
            }
            input = nullRecord ? P(nullptr) : P(&events);
            break;
        case FF_SET_TIME:
            seconds = FuzzTime(in, budget.clock);
            input = nullRecord ? P(nullptr) : P(&seconds);
            break;
        case FF_PROCESS_OPENGL: {
            bool live = false;
            for (FFInstanceID s : w.slots) live = live || (s && s == id);
            if (live) {
                if (g_inputsRun < g_nextFrame) return;
                g_nextFrame = g_inputsRun + kFrameEvery;
            }
            const int n = in.ConsumeIntegralInRange(0, 9) == 0 ? in.ConsumeIntegralInRange(0, 5) : 1;
            textures.resize(static_cast<std::size_t>(n));
            for (FFGLTexture& t : textures) t = FuzzTexture(in, w);
            for (FFGLTexture& t : textures)
                texturePtrs.push_back(in.ConsumeIntegralInRange(0, 15) ? &t : nullptr);
            frame.numInputTextures = static_cast<FFUInt32>(n);
            frame.inputTextures = n == 0 && in.ConsumeBool() ? nullptr : texturePtrs.data();
            if (n > 0 && in.ConsumeIntegralInRange(0, 15) == 0) {
                frame.inputTextures = nullptr;  // a count with no array
            }
            target = &w.targets[in.ConsumeIntegralInRange(0, 3) == 0 ? 0 : 1];
            frame.HostFBO = target->fbo;
            static const int kFrameSizes[] = {1, 2, 7, 16, 33, 40, 64};
            frameW = kFrameSizes[in.ConsumeIntegralInRange(0, 6)];
            frameH = kFrameSizes[in.ConsumeIntegralInRange(0, 6)];
            // The host binds its framebuffer and sets the viewport before the call.
            glBindFramebuffer(GL_FRAMEBUFFER, target->fbo);
            glViewport(0, 0, frameW, frameH);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            input = nullRecord ? P(nullptr) : P(&frame);
            break;
        }
        case FF_DEINSTANTIATE_GL:
        case FF_CONNECT:
        case FF_DISCONNECT:
        case FF_DEINITIALISE:
        case FF_INITIALISE_V2:
        case FF_GET_INFO:
        case FF_GET_EXTENDED_INFO:
        case FF_GET_PLUGIN_SHORT_NAME:
        case FF_GET_NUM_PARAMETERS:
            input = U(in.ConsumeBool() ? 0 : in.ConsumeIntegral<FFUInt32>());
            break;
        case FF_SET_SAMPLERATE:
            input = U(in.ConsumeIntegral<FFUInt32>());
            break;
        case FF_GET_PLUGIN_CAPS:
        case FF_ENABLE_PLUGIN_CAP:
            input = U(in.ConsumeBool() ? in.ConsumeIntegralInRange<FFUInt32>(0, 20)
                                       : in.ConsumeIntegral<FFUInt32>());
            break;
        case FF_GET_PARAMETER_NAME:
        case FF_GET_PARAMETER_DEFAULT:
        case FF_GET_PARAMETER_DISPLAY:
        case FF_GET_PARAMETER:
        case FF_GET_PARAMETER_TYPE:
        case FF_GET_INPUT_STATUS:
        case FF_GET_NUM_PARAMETER_ELEMENTS:
        case FF_GET_PARAMETER_USAGE:
        case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS:
        case FF_GET_PARAMETER_VISIBILITY:
        case FF_GET_NUM_ELEMENT_SEPARATORS:
            input = U(FuzzIndex(in, count));
            break;
        default:
            // Retired and unknown codes: a number, or a pointer to zeroed memory a plug-in must
            // not need to understand.
            input = in.ConsumeBool() ? U(in.ConsumeIntegral<FFUInt32>()) : P(zeros);
            break;
    }

    // The full snapshot walks every texture unit; calls that cannot reach GL (queries) are checked
    // on the bindings a stray draw would need instead, which keeps the fuzzer fast.
    const bool mayTouchGL = code == FF_PROCESS_OPENGL || code == FF_INSTANTIATE_GL ||
                            code == FF_DEINSTANTIATE_GL || code == FF_RESIZE || code == FF_CONNECT ||
                            code == FF_DISCONNECT || code == FF_DEINITIALISE || code == FF_INITIALISE_V2 ||
                            code == FF_SET_PARAMETER;
    zeltest::GLStateSnapshot before;
    GLint quick[6] = {};
    if (mayTouchGL) {
        before = zeltest::GLStateSnapshot::Capture();
    } else {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &quick[0]);
        glGetIntegerv(GL_CURRENT_PROGRAM, &quick[1]);
        glGetIntegerv(GL_VIEWPORT, &quick[2]);
    }
    static const bool trace = std::getenv("ZEL_FUZZ_TRACE") != nullptr;
    if (trace) {
        std::fprintf(stderr, "call %u instance %p input %#llx", code, id,
                     static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(input.PointerValue)));
        if (code == FF_INSTANTIATE_GL || code == FF_RESIZE)
            std::fprintf(stderr, " viewport %u %u %u %u", viewport.x, viewport.y, viewport.width,
                         viewport.height);
        if (code == FF_PROCESS_OPENGL) {
            std::fprintf(stderr, " frame %dx%d inputs %u", frameW, frameH, frame.numInputTextures);
            for (const FFGLTexture& t : textures)
                std::fprintf(stderr, " [%u %u %u %u #%u]", t.Width, t.Height, t.HardwareWidth,
                             t.HardwareHeight, t.Handle);
        }
        if (code == FF_SET_PARAMETER)
            std::fprintf(stderr, " param %u bits %#x", setParam.ParameterNumber,
                         setParam.NewParameterValue.UIntValue);
    }
    const auto callStart = std::chrono::steady_clock::now();
    const FFMixed result = plugMain(code, input, id);
    if (trace)
        std::fprintf(stderr, " -> %#x (%.3f s)\n", result.UIntValue,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - callStart).count());
    if (mayTouchGL) {
        CheckStateUnchanged(before, code);
    } else {
        GLint after[6] = {};
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &after[0]);
        glGetIntegerv(GL_CURRENT_PROGRAM, &after[1]);
        glGetIntegerv(GL_VIEWPORT, &after[2]);
        if (std::memcmp(quick, after, sizeof quick) != 0)
            Finding("framebuffer, program or viewport changed by code " + std::to_string(code));
    }
    while (glGetError() != GL_NO_ERROR) {
    }

    // Answers a host would read back must be readable.
    if ((code == FF_GET_PARAMETER_NAME || code == FF_GET_PARAMETER_DISPLAY ||
         code == FF_GET_PLUGIN_SHORT_NAME || code == FF_GET_PARAMETER_ELEMENT_NAME) &&
        result.PointerValue && result.UIntValue != FF_FAIL) {
        volatile std::size_t len = std::strlen(static_cast<const char*>(result.PointerValue));
        (void)len;
    }
    if (code == FF_GET_PARAMETER && IsTextParam(w, input.UIntValue) && result.PointerValue &&
        result.UIntValue != FF_FAIL) {
        volatile std::size_t len = std::strlen(static_cast<const char*>(result.PointerValue));
        (void)len;
    }
    if (!textBuffer.empty() && textBuffer.back() != 0) Finding("string request wrote past maxToWrite");

    if (code == FF_INSTANTIATE_GL && result.UIntValue != FF_FAIL && result.PointerValue) {
        for (FFInstanceID& s : w.slots)
            if (!s) {
                s = result.PointerValue;
                break;
            }
    }
    if (code == FF_DEINSTANTIATE_GL && result.UIntValue == FF_SUCCESS) {
        bool known = false;
        for (FFInstanceID s : w.slots) known = known || (s && s == id);
        if (!known) Finding("deinstantiate of an id the host never held answered success");
        Forget(w, id);
    }
    if (code == FF_PROCESS_OPENGL && target) {
        if (result.UIntValue == FF_SUCCESS && target->isFloat) CheckOutputValid(frameW, frameH);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!g_world) g_world = SetUpWorld();
    World& w = *g_world;
    FuzzedDataProvider in(data, size);
    InputBudget budget;
    // The first byte says whether this input starts from a clean slate (every instance gone), so
    // orders like "frame before instantiation" and "deinstantiate then use" are reachable.
    ++g_inputsRun;
    if (in.ConsumeIntegralInRange(0, 63) == 0) {
        for (FFInstanceID& s : w.slots) {
            if (!s) continue;
            plugMain(FF_DEINSTANTIATE_GL, U(0), s);
            Forget(w, s);
        }
    }
    for (int op = 0; op < kMaxOpsPerInput && in.remaining_bytes() > 0; ++op) OneCall(in, w, budget);

    // With no instance alive, nothing of the plug-in may hold a GL object.
    if (LiveSlots(w) == 0) {
        const long live = ffglex::GLObjects::LiveCount();
        if (live != w.baselineObjects)
            Finding("no instance alive but " + std::to_string(live - w.baselineObjects) +
                    " GL objects of the plug-in remain");
    }
    return 0;
}

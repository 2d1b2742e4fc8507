// FFGL 2.x (API 2.1) binary interface, written from the published facts of the standard.
//
// Everything a host and a plug-in exchange through plugMain is declared here: the "mixed" value,
// the function and capability codes, and the records the codes point at. The records are plain
// C layouts with natural alignment; the static_asserts at the bottom pin the x86-64 sizes and
// offsets that real hosts rely on, so a stray member or a packing pragma breaks the build rather
// than a host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#define FF_CALL __stdcall
#define FF_EXPORT extern "C" __declspec(dllexport)
#else
#define FF_CALL
#define FF_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using FFUInt32 = std::uint32_t;
using FFUInt64 = std::uint64_t;
using FFResult = FFUInt32;
using FFInstanceID = void*;

// The value plugMain takes and returns: a 32-bit integer (float bits travel here) or a pointer.
union FFMixed {
    FFUInt32 UIntValue;
    void* PointerValue;
};

using FFPlugMainFn = FFMixed(FF_CALL*)(FFUInt32 functionCode, FFMixed input, FFInstanceID instance);
using FFLogCallbackFn = void(FF_CALL*)(const char* message);
using FFSetLogCallbackFn = void(FF_CALL*)(FFLogCallbackFn callback);

constexpr FFUInt32 FF_SUCCESS = 0;
constexpr FFUInt32 FF_FAIL = 0xFFFFFFFFu;
constexpr FFUInt32 FF_TRUE = 1;
constexpr FFUInt32 FF_FALSE = 0;
constexpr FFUInt32 FF_SUPPORTED = 1;
constexpr FFUInt32 FF_UNSUPPORTED = 0;

enum FFPluginType : FFUInt32 { FF_EFFECT = 0, FF_SOURCE = 1, FF_MIXER = 2 };

enum FFParamType : FFUInt32 {
    FF_TYPE_BOOLEAN = 0,
    FF_TYPE_EVENT = 1,
    FF_TYPE_RED = 2,
    FF_TYPE_GREEN = 3,
    FF_TYPE_BLUE = 4,
    FF_TYPE_XPOS = 5,
    FF_TYPE_YPOS = 6,
    FF_TYPE_STANDARD = 10,
    FF_TYPE_OPTION = 11,
    FF_TYPE_BUFFER = 12,
    FF_TYPE_INTEGER = 13,
    FF_TYPE_FILE = 14,
    FF_TYPE_TEXT = 100,
    FF_TYPE_HUE = 200,
    FF_TYPE_SATURATION = 201,
    FF_TYPE_BRIGHTNESS = 202,
    FF_TYPE_ALPHA = 203,
};

constexpr FFUInt32 FF_INPUT_NOT_IN_USE = 0;
constexpr FFUInt32 FF_INPUT_IN_USE = 1;
constexpr FFUInt32 FF_USAGE_STANDARD = 0;
constexpr FFUInt32 FF_USAGE_FFT = 1;

// Parameter event flags (code 46).
constexpr FFUInt64 FF_EVENT_FLAG_VISIBILITY = 0x01;
constexpr FFUInt64 FF_EVENT_FLAG_DISPLAY_NAME = 0x02;
constexpr FFUInt64 FF_EVENT_FLAG_VALUE = 0x04;
constexpr FFUInt64 FF_EVENT_FLAG_ELEMENTS = 0x08;

// Capability codes asked with FF_GET_PLUGIN_CAPS.
enum FFCapability : FFUInt32 {
    FF_CAP_SET_TIME = 5,
    FF_CAP_MINIMUM_INPUT_FRAMES = 10,
    FF_CAP_MAXIMUM_INPUT_FRAMES = 11,
    FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION = 16,
};

enum FFFunctionCode : FFUInt32 {
    FF_GET_INFO = 0,
    FF_DEINITIALISE = 2,
    FF_GET_NUM_PARAMETERS = 4,
    FF_GET_PARAMETER_NAME = 5,
    FF_GET_PARAMETER_DEFAULT = 6,
    FF_GET_PARAMETER_DISPLAY = 7,
    FF_SET_PARAMETER = 8,
    FF_GET_PARAMETER = 9,
    FF_GET_PLUGIN_CAPS = 10,
    FF_GET_EXTENDED_INFO = 13,
    FF_GET_PARAMETER_TYPE = 15,
    FF_GET_INPUT_STATUS = 16,
    FF_PROCESS_OPENGL = 17,
    FF_INSTANTIATE_GL = 18,
    FF_DEINSTANTIATE_GL = 19,
    FF_SET_TIME = 20,
    FF_CONNECT = 21,
    FF_DISCONNECT = 22,
    FF_RESIZE = 23,
    FF_GET_NUM_PARAMETER_ELEMENTS = 31,
    FF_GET_PARAMETER_USAGE = 32,
    FF_GET_PLUGIN_SHORT_NAME = 33,
    FF_INITIALISE_V2 = 34,
    FF_GET_PARAMETER_ELEMENT_NAME = 35,
    FF_GET_PARAMETER_ELEMENT_VALUE = 36,
    FF_SET_PARAMETER_ELEMENT_VALUE = 37,
    FF_SET_BEATINFO = 38,
    FF_SET_HOSTINFO = 39,
    FF_SET_SAMPLERATE = 40,
    FF_GET_RANGE = 41,
    FF_GET_THUMBNAIL = 42,
    FF_GET_NUM_FILE_PARAMETER_EXTENSIONS = 43,
    FF_GET_FILE_PARAMETER_EXTENSION = 44,
    FF_GET_PARAMETER_VISIBILITY = 45,
    FF_GET_PARAMETER_EVENTS = 46,
    FF_GET_NUM_ELEMENT_SEPARATORS = 47,
    FF_GET_SEPARATOR_ELEMENT_INDEX = 48,
    FF_ENABLE_PLUGIN_CAP = 49,
    FF_GET_PARAMETER_GROUP = 50,
    FF_GET_PARAMETER_DISPLAY_NAME = 51,
};

// Code 0: 32 bytes.
struct FFPluginInfo {
    FFUInt32 APIMajorVersion;
    FFUInt32 APIMinorVersion;
    char PluginUniqueID[4];  // no terminator
    char PluginName[16];     // no terminator; short names padded with zero bytes
    FFUInt32 PluginType;
};

// Code 13: 40 bytes.
struct FFPluginExtendedInfo {
    FFUInt32 PluginMajorVersion;
    FFUInt32 PluginMinorVersion;
    const char* Description;
    const char* About;
    FFUInt32 FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
};

// Codes 18, 23.
struct FFGLViewport {
    FFUInt32 x, y, width, height;
};

// One input texture; the used part is Width/HardwareWidth x Height/HardwareHeight of GL_TEXTURE_2D Handle.
struct FFGLTexture {
    FFUInt32 Width;
    FFUInt32 Height;
    FFUInt32 HardwareWidth;
    FFUInt32 HardwareHeight;
    FFUInt32 Handle;
};

// Code 17.
struct FFGLProcessGL {
    FFUInt32 numInputTextures;
    FFGLTexture** inputTextures;
    FFUInt32 HostFBO;
};

// Code 8.
struct FFSetParameter {
    FFUInt32 ParameterNumber;
    FFMixed NewParameterValue;
};

// Codes 35, 36.
struct FFElementRef {
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
};

// Code 37.
struct FFSetElementValue {
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
    FFMixed NewParameterValue;
};

// Code 38.
struct FFBeatInfo {
    float bpm;
    float barPhase;
};

// Code 39.
struct FFHostInfo {
    const char* name;
    const char* version;
};

// Code 41: the host fills the index, the plug-in writes min and max.
struct FFRange {
    FFUInt32 parameterNumber;
    float min;
    float max;
};

// Codes 50, 51: copy at most maxToWrite characters, no terminator (the host zero-fills).
struct FFStringRequest {
    FFUInt32 parameterNumber;
    char* buffer;
    FFUInt32 maxToWrite;
};

// Code 42.
struct FFThumbnail {
    FFUInt32 width;
    FFUInt32 height;
    FFUInt32* rgbaPixelBuffer;
};

// Code 44.
struct FFFileExtensionRef {
    FFUInt32 ParameterNumber;
    FFUInt32 ExtensionNumber;
};

// Code 48.
struct FFSeparatorRef {
    FFUInt32 ParameterNumber;
    FFUInt32 SeparatorNumber;
};

// Code 46.
struct FFParamEvent {
    FFUInt32 ParameterNumber;
    FFUInt64 eventFlags;
};
struct FFParamEvents {
    FFUInt32 numEvents;
    FFParamEvent* events;
};

#if INTPTR_MAX == INT64_MAX
static_assert(sizeof(FFMixed) == 8, "mixed is pointer sized");
static_assert(sizeof(FFPluginInfo) == 32 && offsetof(FFPluginInfo, PluginUniqueID) == 8 &&
                  offsetof(FFPluginInfo, PluginName) == 12 && offsetof(FFPluginInfo, PluginType) == 28,
              "plug-in information layout");
static_assert(sizeof(FFPluginExtendedInfo) == 40 && offsetof(FFPluginExtendedInfo, Description) == 8 &&
                  offsetof(FFPluginExtendedInfo, About) == 16 &&
                  offsetof(FFPluginExtendedInfo, FreeFrameExtendedDataSize) == 24 &&
                  offsetof(FFPluginExtendedInfo, FreeFrameExtendedDataBlock) == 32,
              "extended information layout");
static_assert(sizeof(FFGLViewport) == 16, "viewport layout");
static_assert(sizeof(FFGLTexture) == 20, "texture layout");
static_assert(sizeof(FFGLProcessGL) == 24 && offsetof(FFGLProcessGL, inputTextures) == 8 &&
                  offsetof(FFGLProcessGL, HostFBO) == 16,
              "process-OpenGL layout");
static_assert(sizeof(FFSetParameter) == 16 && offsetof(FFSetParameter, NewParameterValue) == 8,
              "set-parameter layout");
static_assert(sizeof(FFElementRef) == 8, "element reference layout");
static_assert(sizeof(FFSetElementValue) == 16 && offsetof(FFSetElementValue, NewParameterValue) == 8,
              "set-element layout");
static_assert(sizeof(FFBeatInfo) == 8, "beat layout");
static_assert(sizeof(FFHostInfo) == 16, "host-info layout");
static_assert(sizeof(FFRange) == 12 && offsetof(FFRange, min) == 4 && offsetof(FFRange, max) == 8,
              "range layout");
static_assert(sizeof(FFStringRequest) == 24 && offsetof(FFStringRequest, buffer) == 8 &&
                  offsetof(FFStringRequest, maxToWrite) == 16,
              "string-request layout");
static_assert(sizeof(FFThumbnail) == 16 && offsetof(FFThumbnail, rgbaPixelBuffer) == 8, "thumbnail layout");
static_assert(sizeof(FFParamEvents) == 16 && offsetof(FFParamEvents, events) == 8, "events layout");
static_assert(sizeof(FFParamEvent) == 16 && offsetof(FFParamEvent, eventFlags) == 8, "event layout");
#endif

// Float values travel as their bit pattern in the low 32 bits; the other 4 bytes are zero.
inline FFMixed FFMixedFromFloat(float f) {
    FFMixed m;
    m.PointerValue = nullptr;
    static_assert(sizeof(float) == sizeof(FFUInt32), "float is 32 bits");
    std::memcpy(&m.UIntValue, &f, sizeof f);
    return m;
}
inline FFMixed FFMixedFromUInt(FFUInt32 u) {
    FFMixed m;
    m.PointerValue = nullptr;
    m.UIntValue = u;
    return m;
}
inline FFMixed FFMixedFromPointer(const void* p) {
    FFMixed m;
    m.PointerValue = const_cast<void*>(p);
    return m;
}
inline float FFMixedToFloat(FFMixed m) {
    float f;
    std::memcpy(&f, &m.UIntValue, sizeof f);
    return f;
}

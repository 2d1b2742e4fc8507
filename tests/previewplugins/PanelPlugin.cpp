// A small FFGL 2.1 source with one parameter of every kind a panel shows, for zel-preview's tests:
// a slider with its own value text, a slider with a wide range, an option, a boolean, an event, a
// text, an integer, and "Fail", which makes the next frame fail (a plug-in that breaks mid-run).
// The picture is plain clears (no shaders): the left part in a colour from the values, "Steps"
// vertical bars in the right part, so every value shows in known pixels.
// Built three times: ZEL_PANEL_BUILD 2 swaps red and blue, a "rebuild" that hot reload must pick
// up; ZEL_PANEL_BUILD 3 is a mixer that fails any frame without its two inputs.
// Two things a host must cope with or get right: "Caption" refuses (FF_FAIL) a text longer than
// 64 characters, and, like a plug-in of our own framework, the source reads FX_DEMO_CLOCK as it
// loads; its value text for "Caption" (code 7) says which clock that asks for.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ffgl/FFGL.h"

#ifndef ZEL_PANEL_BUILD
#define ZEL_PANEL_BUILD 1
#endif

namespace {

enum : FFUInt32 { kLevel, kHue, kPattern, kInvert, kFlash, kCaption, kSteps, kFail, kCount };

struct Instance {
    float level = 0.5f, hue = 90.0f, pattern = 0.0f, invert = 0.0f, flash = 0.0f, steps = 4.0f, fail = 0.0f;
    std::string caption = "hello";
    int flashFrames = 0;
    FFGLViewport viewport{};
    char display[32] = {};
    std::string captionDisplay;
};

#if ZEL_PANEL_BUILD == 3
FFPluginInfo g_info = {2, 1, {'P', 'N', 'L', '3'}, "Panel Mixer", FF_MIXER};
#else
FFPluginInfo g_info = {2, 1, {'P', 'N', 'L', char('0' + ZEL_PANEL_BUILD)}, "Panel Source", FF_SOURCE};
#endif
const char* kNames[kCount] = {"Level", "Hue", "Pattern", "Invert", "Flash", "Caption", "Steps", "Fail"};
const char* kDisplayNames[kCount] = {"Level (brightness)", "Hue", "Pattern", "Invert", "Flash", "Caption",
                                     "Steps", "Fail"};
const FFUInt32 kTypes[kCount] = {FF_TYPE_STANDARD, FF_TYPE_STANDARD, FF_TYPE_OPTION, FF_TYPE_BOOLEAN,
                                 FF_TYPE_EVENT,    FF_TYPE_TEXT,     FF_TYPE_INTEGER, FF_TYPE_BOOLEAN};
const float kMin[kCount] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
const float kMax[kCount] = {1.0f, 360.0f, 2.0f, 1.0f, 1.0f, 1.0f, 16.0f, 1.0f};
const float kDefault[kCount] = {0.5f, 90.0f, 0.0f, 0.0f, 0.0f, 0.0f, 4.0f, 0.0f};
const char* kLabels[3] = {"Solid", "Bars", "Dark"};
constexpr std::size_t kLongestCaption = 64;
// Read once, as the library loads, as our framework's plug-ins read it.
const bool g_hostTime = std::getenv("FX_DEMO_CLOCK") != nullptr;

FFMixed U(FFUInt32 v) {
    FFMixed m;
    m.PointerValue = nullptr;
    m.UIntValue = v;
    return m;
}
FFMixed P(const void* p) {
    FFMixed m;
    m.PointerValue = const_cast<void*>(p);
    return m;
}
FFMixed F(float f) {
    FFUInt32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    return U(bits);
}
float ToFloat(FFMixed m) {
    float f;
    const FFUInt32 bits = m.UIntValue;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

float* Slot(Instance* inst, FFUInt32 index) {
    switch (index) {
        case kLevel: return &inst->level;
        case kHue: return &inst->hue;
        case kPattern: return &inst->pattern;
        case kInvert: return &inst->invert;
        case kFlash: return &inst->flash;
        case kSteps: return &inst->steps;
        case kFail: return &inst->fail;
        default: return nullptr;
    }
}

void Colour(const Instance* inst, float rgb[3]) {
    // Hue picks the mix of red and green, "Level" the brightness, the caption's length the blue.
    const float h = inst->hue / 360.0f;
    float r = inst->level * (1.0f - h), g = inst->level * h;
    float b = std::min(1.0f, static_cast<float>(inst->caption.size()) / 16.0f);
    if (inst->pattern == 2.0f) r = g = b = 0.1f;
    if (inst->invert >= 0.5f) {
        r = 1.0f - r;
        g = 1.0f - g;
        b = 1.0f - b;
    }
    if (inst->flashFrames > 0) r = g = b = 1.0f;
    if (ZEL_PANEL_BUILD == 2) std::swap(r, b);
    rgb[0] = r;
    rgb[1] = g;
    rgb[2] = b;
}

FFMixed Process(Instance* inst, const FFGLProcessGL* pgl) {
    if (!pgl) return U(FF_FAIL);
    if (inst->fail >= 0.5f) return U(FF_FAIL);
    if (ZEL_PANEL_BUILD == 3) {
        if (pgl->numInputTextures != 2 || !pgl->inputTextures) return U(FF_FAIL);
        for (FFUInt32 k = 0; k < 2; ++k)
            if (!pgl->inputTextures[k] || pgl->inputTextures[k]->Handle == 0) return U(FF_FAIL);
    }
    if (inst->flash >= 0.5f) inst->flashFrames = 2;
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glBindFramebuffer(GL_FRAMEBUFFER, pgl->HostFBO);
    float rgb[3];
    Colour(inst, rgb);
    const int w = static_cast<int>(inst->viewport.width), h = static_cast<int>(inst->viewport.height);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, w / 2, h);
    glClearColor(rgb[0], rgb[1], rgb[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (inst->pattern == 1.0f) {
        const int n = std::max(1, static_cast<int>(inst->steps));
        const int half = w - w / 2;
        for (int k = 0; k < n; ++k) {
            const int x0 = w / 2 + half * k / n, x1 = w / 2 + half * (k + 1) / n;
            const float v = static_cast<float>(k + 1) / static_cast<float>(n);
            glScissor(x0, 0, x1 - x0, h);
            glClearColor(v, v, v, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    }
    glScissor(box[0], box[1], box[2], box[3]);
    if (!scissor) glDisable(GL_SCISSOR_TEST);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    if (inst->flashFrames > 0) --inst->flashFrames;
    return U(FF_SUCCESS);
}

FFMixed Dispatch(FFUInt32 code, FFMixed input, FFInstanceID id) {
    auto* inst = static_cast<Instance*>(id);
    const FFUInt32 n = input.UIntValue;
    switch (code) {
        case FF_GET_INFO:
            return P(&g_info);
        case FF_INITIALISE_V2:
        case FF_DEINITIALISE:
            return U(FF_SUCCESS);
        case FF_GET_PLUGIN_CAPS:
            if (n == FF_CAP_MINIMUM_INPUT_FRAMES || n == FF_CAP_MAXIMUM_INPUT_FRAMES)
                return U(ZEL_PANEL_BUILD == 3 ? 2 : 0);
            if (n == FF_CAP_SET_TIME) return U(FF_SUPPORTED);
            return U(FF_UNSUPPORTED);
        case FF_GET_NUM_PARAMETERS:
            return U(kCount);
        case FF_GET_PARAMETER_NAME:
            return n < kCount ? P(kNames[n]) : U(FF_FAIL);
        case FF_GET_PARAMETER_DEFAULT:
            if (n == kCaption) return P("hello");
            return n < kCount ? F(kDefault[n]) : U(FF_FAIL);
        case FF_GET_PARAMETER_TYPE:
            return n < kCount ? U(kTypes[n]) : U(FF_FAIL);
        case FF_GET_RANGE: {
            auto* r = static_cast<FFRange*>(input.PointerValue);
            if (!r || r->parameterNumber >= kCount) return U(FF_FAIL);
            r->min = kMin[r->parameterNumber];
            r->max = kMax[r->parameterNumber];
            return U(FF_SUCCESS);
        }
        case FF_GET_PARAMETER_DISPLAY_NAME: {
            auto* req = static_cast<FFStringRequest*>(input.PointerValue);
            if (!req || !req->buffer || req->parameterNumber >= kCount) return U(FF_FAIL);
            const char* s = kDisplayNames[req->parameterNumber];
            std::strncpy(req->buffer, s, req->maxToWrite);
            return U(FF_SUCCESS);
        }
        case FF_GET_NUM_PARAMETER_ELEMENTS:
            return U(n == kPattern ? 3 : FF_FAIL);
        case FF_GET_PARAMETER_ELEMENT_NAME: {
            auto* ref = static_cast<FFElementRef*>(input.PointerValue);
            if (!ref || ref->ParameterNumber != kPattern || ref->ElementNumber > 2) return U(FF_FAIL);
            return P(kLabels[ref->ElementNumber]);
        }
        case FF_GET_PARAMETER_ELEMENT_VALUE: {
            auto* ref = static_cast<FFElementRef*>(input.PointerValue);
            if (!ref || ref->ParameterNumber != kPattern || ref->ElementNumber > 2) return U(FF_FAIL);
            return F(static_cast<float>(ref->ElementNumber));
        }
        case FF_INSTANTIATE_GL: {
            const auto* vp = static_cast<const FFGLViewport*>(input.PointerValue);
            if (!vp) return U(FF_FAIL);
            glewExperimental = GL_TRUE;
            glewInit();  // under EGL this answers "no GLX display" after loading the core functions
            if (!glBindFramebuffer) return U(FF_FAIL);
            auto* created = new Instance;
            created->viewport = *vp;
            return P(created);
        }
        default:
            break;
    }
    if (!inst) return U(FF_FAIL);
    switch (code) {
        case FF_DEINSTANTIATE_GL:
            delete inst;
            return U(FF_SUCCESS);
        case FF_PROCESS_OPENGL:
            return Process(inst, static_cast<const FFGLProcessGL*>(input.PointerValue));
        case FF_SET_PARAMETER: {
            auto* sp = static_cast<const FFSetParameter*>(input.PointerValue);
            if (!sp || sp->ParameterNumber >= kCount) return U(FF_FAIL);
            if (sp->ParameterNumber == kCaption) {
                const char* text = static_cast<const char*>(sp->NewParameterValue.PointerValue);
                if (text && std::strlen(text) > kLongestCaption) return U(FF_FAIL);
                inst->caption = text ? text : "";
                return U(FF_SUCCESS);
            }
            const float v = ToFloat(sp->NewParameterValue);
            if (!std::isfinite(v)) return U(FF_FAIL);
            const FFUInt32 i = sp->ParameterNumber;
            *Slot(inst, i) = std::min(kMax[i], std::max(kMin[i], v));
            return U(FF_SUCCESS);
        }
        case FF_GET_PARAMETER:
            if (n == kCaption) return P(inst->caption.c_str());
            return n < kCount ? F(*Slot(inst, n)) : U(FF_FAIL);
        case FF_GET_PARAMETER_DISPLAY:
            // The plug-in's own text for "Level": a percentage.
            if (n == kLevel) {
                std::snprintf(inst->display, sizeof inst->display, "%d %%", static_cast<int>(std::lround(inst->level * 100.0f)));
                return P(inst->display);
            }
            // "Caption" tells the clock the source was asked to follow.
            if (n == kCaption) {
                inst->captionDisplay = inst->caption + (g_hostTime ? " (host time)" : " (wall clock)");
                return P(inst->captionDisplay.c_str());
            }
            return U(FF_FAIL);
        case FF_SET_TIME:
        case FF_SET_BEATINFO:
        case FF_SET_HOSTINFO:
        case FF_CONNECT:
        case FF_DISCONNECT:
            return U(FF_SUCCESS);
        case FF_RESIZE:
            if (!input.PointerValue) return U(FF_FAIL);
            inst->viewport = *static_cast<const FFGLViewport*>(input.PointerValue);
            return U(FF_SUCCESS);
        default:
            return U(FF_FAIL);
    }
}

}  // namespace

FF_EXPORT FFMixed FF_CALL plugMain(FFUInt32 code, FFMixed input, FFInstanceID id) { return Dispatch(code, input, id); }
FF_EXPORT void FF_CALL SetLogCallback(FFLogCallbackFn) {}

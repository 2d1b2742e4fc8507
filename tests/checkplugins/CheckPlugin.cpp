// A tiny FFGL 2.1 plug-in with its own plugMain, built several times by the tests, once per class
// of plug-in zel-render --check must judge right: a deliberate fault, or a legitimate answer that
// a careless checker takes for one.
//   ZEL_FAULT_NONE                   conforming: fills the host's target with a colour from "Level"
//   ZEL_FAULT_FRAMEBUFFER_LEFT_BOUND process leaves its own framebuffer bound
//   ZEL_FAULT_TEXTURE_LEAK           deinstantiate forgets one texture per instance
//   ZEL_FAULT_TYPE_INCONSISTENT      an instance answers another type for "Level" than the global query
//   ZEL_FAULT_SEGFAULT_IN_FRAME      every frame writes through a null pointer
//   ZEL_FAULT_THROW_OUT_OF_RANGE     "Level" sizes a buffer from its value: far out of range, the
//                                    std::vector throws length_error through plugMain
//   ZEL_FAULT_RASTERIZER_DISCARD     process leaves GL_RASTERIZER_DISCARD on
//   ZEL_FAULT_EMPTY_DISPLAY_NAMES    legitimate: display names (51) answered empty ("use the name")
//   ZEL_FAULT_ALPHA_ABOVE_ONE        at the defaults the frame's alpha is 1.5 in a float target
//   ZEL_FAULT_MIXER                  legitimate: a two-input mixer (needs both; fills from "Level")
//   ZEL_FAULT_BUFFER_PARAMETER       legitimate: a third parameter of buffer type, whose default is a
//                                    number answered in the low 32 bits with junk above
//   ZEL_FAULT_TRANSPARENT_NO_INPUT   legitimate: a frame without input draws transparent, FF_SUCCESS
//   ZEL_FAULT_HANG_IN_FRAME          a frame after "Level" was set far outside its range never returns
//   ZEL_FAULT_WALL_CLOCK             legitimate: the colour follows the wall clock, not host time
//   ZEL_FAULT_SHARED_PROGRAM         draws with a shader program its instances share, which the
//                                    first instance to go deletes: the others draw nothing after it
//   ZEL_FAULT_LEAK_PER_CHANGE        a frame after a value changed makes its lookup texture again and
//                                    forgets the old one
//   ZEL_FAULT_TEXTURE_AFTER_RESIZE   resize (23) reallocates its texture and leaves it bound
//   ZEL_FAULT_COLOUR_ABOVE_ALPHA     draws straight colour where premultiplied is due: red 0.5 over
//                                    alpha 0.25 at the defaults
//   ZEL_FAULT_HANG_IN_INSTANTIATE    instantiate never returns
//   ZEL_FAULT_VAO_LEFT_BOUND         process leaves its vertex array bound; deinstantiate deletes it
//   ZEL_FAULT_BLEND_LEFT_ON          process leaves blending on with its function, and texture unit 3
//                                    active
//   ZEL_FAULT_CRASH_IN_DEINSTANTIATE deinstantiate writes through a null pointer
//   ZEL_FAULT_EXIT_IN_FRAME          every frame ends the process with exit(0)
//   ZEL_FAULT_LEAK_PER_FRAME         every frame makes a texture and forgets it
//   ZEL_FAULT_KEPT_FOR_LIFE          the first instance makes a texture all instances share and
//                                    nobody deletes
// Not shipped; only the test binaries load these.
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "ffgl/FFGL.h"

#ifndef ZEL_FAULT
#define ZEL_FAULT 0
#endif
#define ZEL_FAULT_NONE 0
#define ZEL_FAULT_FRAMEBUFFER_LEFT_BOUND 1
#define ZEL_FAULT_TEXTURE_LEAK 2
#define ZEL_FAULT_TYPE_INCONSISTENT 3
#define ZEL_FAULT_SEGFAULT_IN_FRAME 4
#define ZEL_FAULT_THROW_OUT_OF_RANGE 5
#define ZEL_FAULT_RASTERIZER_DISCARD 6
#define ZEL_FAULT_EMPTY_DISPLAY_NAMES 7
#define ZEL_FAULT_ALPHA_ABOVE_ONE 8
#define ZEL_FAULT_MIXER 9
#define ZEL_FAULT_BUFFER_PARAMETER 10
#define ZEL_FAULT_TRANSPARENT_NO_INPUT 11
#define ZEL_FAULT_HANG_IN_FRAME 12
#define ZEL_FAULT_WALL_CLOCK 13
#define ZEL_FAULT_SHARED_PROGRAM 14
#define ZEL_FAULT_LEAK_PER_CHANGE 15
#define ZEL_FAULT_TEXTURE_AFTER_RESIZE 16
#define ZEL_FAULT_COLOUR_ABOVE_ALPHA 17
#define ZEL_FAULT_HANG_IN_INSTANTIATE 18
#define ZEL_FAULT_VAO_LEFT_BOUND 19
#define ZEL_FAULT_BLEND_LEFT_ON 20
#define ZEL_FAULT_CRASH_IN_DEINSTANTIATE 21
#define ZEL_FAULT_EXIT_IN_FRAME 22
#define ZEL_FAULT_LEAK_PER_FRAME 23
#define ZEL_FAULT_KEPT_FOR_LIFE 24

namespace {

struct Instance {
    GLuint texture = 0, fbo = 0;
    GLuint program = 0, vao = 0;  // ZEL_FAULT_SHARED_PROGRAM, ZEL_FAULT_VAO_LEFT_BOUND
    GLuint lookup = 0;            // ZEL_FAULT_LEAK_PER_CHANGE
    bool changed = false;         // a value changed since the last frame
    float level = 0.5f, mode = 0.0f;
    float sentLevel = 0.5f;  // "Level" as sent, before it is clamped
    double time = 0.0;
    std::vector<float> samples;  // ZEL_FAULT_THROW_OUT_OF_RANGE: sized from "Level"
    FFGLViewport viewport{};
};

constexpr bool kMixer = ZEL_FAULT == ZEL_FAULT_MIXER;
constexpr FFUInt32 kInputs = kMixer ? 2 : 1;
constexpr FFUInt32 kParams = ZEL_FAULT == ZEL_FAULT_BUFFER_PARAMETER ? 3 : 2;
FFPluginInfo g_info = {2,
                       1,
                       {'C', 'K', char('A' + ZEL_FAULT / 10), char('0' + ZEL_FAULT % 10)},
                       "Check Plugin",
                       kMixer ? FF_MIXER : FF_EFFECT};
int* volatile g_nowhere = nullptr;
char g_labels[2][2] = {"A", "B"};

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
// A 32-bit answer as a plug-in built for a 32-bit return value leaves it: the upper half of the
// 64-bit value is whatever the register held.
FFMixed FWithJunkAbove(float f) {
    FFMixed m;
    m.PointerValue = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x7ff0dead00000000ull));
    std::memcpy(&m.UIntValue, &f, sizeof f);
    return m;
}
float ToFloat(FFMixed m) {
    float f;
    const FFUInt32 bits = m.UIntValue;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A small texture of its own, the binding of the active unit put back.
GLuint MakeTexture() {
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return texture;
}

// One colour over the whole target: a triangle that covers it, coloured by a uniform.
GLuint MakeProgram() {
    const char* vertex =
        "#version 330 core\n"
        "void main() {\n"
        "    gl_Position = vec4(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1), 0.0, "
        "1.0);\n"
        "}\n";
    const char* fragment =
        "#version 330 core\n"
        "uniform vec4 colour;\n"
        "out vec4 result;\n"
        "void main() { result = colour; }\n";
    const GLuint program = glCreateProgram();
    for (const auto& stage :
         {std::make_pair(GL_VERTEX_SHADER, vertex), std::make_pair(GL_FRAGMENT_SHADER, fragment)}) {
        const GLuint shader = glCreateShader(stage.first);
        glShaderSource(shader, 1, &stage.second, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);  // goes with the program
    }
    glLinkProgram(program);
    return program;
}

// ZEL_FAULT_SHARED_PROGRAM: made by the first instance, deleted by whichever goes first.
GLuint g_sharedProgram = 0;
// ZEL_FAULT_KEPT_FOR_LIFE: made by the first instance, never deleted.
GLuint g_sharedTexture = 0;

FFMixed Instantiate(const FFGLViewport* vp) {
    if (!vp) return U(FF_FAIL);
    if (ZEL_FAULT == ZEL_FAULT_HANG_IN_INSTANTIATE)
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    glewExperimental = GL_TRUE;
    glewInit();  // under EGL this answers "no GLX display" after loading the core functions
    if (!glGenFramebuffers) return U(FF_FAIL);
    auto* inst = new Instance;
    inst->viewport = *vp;
    GLint previousFbo = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFbo);
    inst->texture = MakeTexture();
    glGenFramebuffers(1, &inst->fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, inst->fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, inst->texture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFbo));
    if (ZEL_FAULT == ZEL_FAULT_SHARED_PROGRAM) {
        if (!g_sharedProgram) g_sharedProgram = MakeProgram();
        inst->program = g_sharedProgram;
    }
    if (ZEL_FAULT == ZEL_FAULT_SHARED_PROGRAM || ZEL_FAULT == ZEL_FAULT_VAO_LEFT_BOUND) {
        GLint previousVao = 0;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousVao);
        glGenVertexArrays(1, &inst->vao);
        glBindVertexArray(inst->vao);
        glBindVertexArray(static_cast<GLuint>(previousVao));
    }
    if (ZEL_FAULT == ZEL_FAULT_LEAK_PER_CHANGE) inst->lookup = MakeTexture();
    if (ZEL_FAULT == ZEL_FAULT_KEPT_FOR_LIFE && !g_sharedTexture) g_sharedTexture = MakeTexture();
    return P(inst);
}

FFMixed Deinstantiate(Instance* inst) {
    if (ZEL_FAULT == ZEL_FAULT_CRASH_IN_DEINSTANTIATE) *g_nowhere = 1;
    glDeleteFramebuffers(1, &inst->fbo);
    if (ZEL_FAULT != ZEL_FAULT_TEXTURE_LEAK) glDeleteTextures(1, &inst->texture);
    if (inst->program) {
        glDeleteProgram(inst->program);
        g_sharedProgram = 0;
    }
    if (inst->vao) glDeleteVertexArrays(1, &inst->vao);
    if (inst->lookup) glDeleteTextures(1, &inst->lookup);
    delete inst;
    return U(FF_SUCCESS);
}

FFMixed Process(Instance* inst, const FFGLProcessGL* pgl) {
    if (ZEL_FAULT == ZEL_FAULT_SEGFAULT_IN_FRAME) *g_nowhere = 1;
    if (ZEL_FAULT == ZEL_FAULT_EXIT_IN_FRAME) std::exit(0);
    if (ZEL_FAULT == ZEL_FAULT_HANG_IN_FRAME && (inst->sentLevel < -1.0f || inst->sentLevel > 2.0f))
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    if (ZEL_FAULT == ZEL_FAULT_TRANSPARENT_NO_INPUT && pgl && pgl->numInputTextures == 0) {
        glBindFramebuffer(GL_FRAMEBUFFER, pgl->HostFBO);
        GLfloat clear[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        return U(FF_SUCCESS);
    }
    if (!pgl || pgl->numInputTextures < kInputs || !pgl->inputTextures) return U(FF_FAIL);
    for (FFUInt32 i = 0; i < kInputs; ++i)
        if (!pgl->inputTextures[i] || pgl->inputTextures[i]->Handle == 0) return U(FF_FAIL);
    if (ZEL_FAULT == ZEL_FAULT_LEAK_PER_CHANGE && inst->changed) inst->lookup = MakeTexture();
    if (ZEL_FAULT == ZEL_FAULT_LEAK_PER_FRAME) MakeTexture();
    inst->changed = false;
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // A scratch clear of our own target, then the host's: the colour comes from "Level" and "Mode".
    glBindFramebuffer(GL_FRAMEBUFFER, inst->fbo);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, pgl->HostFBO);
    float blue = 0.25f;
    if (ZEL_FAULT == ZEL_FAULT_WALL_CLOCK) {
        const auto ns = std::chrono::steady_clock::now().time_since_epoch().count();
        blue = static_cast<float>(ns % 1000003) / 1000003.0f;
    }
    const float alpha = ZEL_FAULT == ZEL_FAULT_COLOUR_ABOVE_ALPHA ? 0.25f : 1.0f;
    if (ZEL_FAULT == ZEL_FAULT_SHARED_PROGRAM) {
        glUseProgram(inst->program);
        glUniform4f(glGetUniformLocation(inst->program, "colour"), inst->level,
                    inst->mode > 0.5f ? 1.0f : 0.0f, blue, alpha);
        glBindVertexArray(inst->vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindVertexArray(0);
        glUseProgram(0);
    } else {
        glClearColor(inst->level, inst->mode > 0.5f ? 1.0f : 0.0f, blue, alpha);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
    }
    if (ZEL_FAULT == ZEL_FAULT_ALPHA_ABOVE_ONE) {
        // What additive blending of two opaque layers gives in a float target.
        const GLfloat over[4] = {inst->level, 0.0f, 0.25f, 1.5f};
        glClearBufferfv(GL_COLOR, 0, over);
    }
    if (ZEL_FAULT == ZEL_FAULT_FRAMEBUFFER_LEFT_BOUND) glBindFramebuffer(GL_FRAMEBUFFER, inst->fbo);
    if (ZEL_FAULT == ZEL_FAULT_RASTERIZER_DISCARD) glEnable(GL_RASTERIZER_DISCARD);
    if (ZEL_FAULT == ZEL_FAULT_VAO_LEFT_BOUND) glBindVertexArray(inst->vao);
    if (ZEL_FAULT == ZEL_FAULT_BLEND_LEFT_ON) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glActiveTexture(GL_TEXTURE3);
    }
    return U(FF_SUCCESS);
}

FFMixed ParameterType(FFUInt32 index, bool fromInstance) {
    if (index == 0)
        return U(fromInstance && ZEL_FAULT == ZEL_FAULT_TYPE_INCONSISTENT ? FF_TYPE_BOOLEAN
                                                                          : FF_TYPE_STANDARD);
    if (index == 1) return U(FF_TYPE_OPTION);
    if (index == 2 && kParams == 3) return U(FF_TYPE_BUFFER);
    return U(FF_FAIL);
}

FFMixed Dispatch(FFUInt32 code, FFMixed input, FFInstanceID id) {
    auto* inst = static_cast<Instance*>(id);
    switch (code) {
        case FF_GET_INFO:
            return P(&g_info);
        case FF_INITIALISE_V2:
        case FF_DEINITIALISE:
            return U(FF_SUCCESS);
        case FF_GET_PLUGIN_CAPS:
            if (input.UIntValue == FF_CAP_MINIMUM_INPUT_FRAMES ||
                input.UIntValue == FF_CAP_MAXIMUM_INPUT_FRAMES)
                return U(kInputs);
            return U(FF_UNSUPPORTED);
        case FF_GET_NUM_PARAMETERS:
            return U(kParams);
        case FF_GET_PARAMETER_NAME:
            if (input.UIntValue == 0) return P("Level");
            if (input.UIntValue == 1) return P("Mode");
            if (input.UIntValue == 2 && kParams == 3) return P("Spectrum");
            return U(FF_FAIL);
        case FF_GET_PARAMETER_DEFAULT:
            if (input.UIntValue == 0) return F(0.5f);
            if (input.UIntValue == 1) return F(0.0f);
            if (input.UIntValue == 2 && kParams == 3) return FWithJunkAbove(0.25f);
            return U(FF_FAIL);
        case FF_GET_PARAMETER_DISPLAY_NAME:
            if (ZEL_FAULT == ZEL_FAULT_EMPTY_DISPLAY_NAMES) {
                // Nothing written: the host's zeroed buffer reads as an empty name.
                auto* req = static_cast<FFStringRequest*>(input.PointerValue);
                if (!req || req->parameterNumber >= kParams) return U(FF_FAIL);
                return U(FF_SUCCESS);
            }
            return U(FF_FAIL);
        case FF_GET_PARAMETER_TYPE:
            return ParameterType(input.UIntValue, inst != nullptr);
        case FF_GET_RANGE: {
            auto* r = static_cast<FFRange*>(input.PointerValue);
            if (!r || r->parameterNumber > 1) return U(FF_FAIL);
            r->min = 0.0f;
            r->max = 1.0f;
            return U(FF_SUCCESS);
        }
        case FF_GET_NUM_PARAMETER_ELEMENTS:
            return U(input.UIntValue == 1 ? 2 : FF_FAIL);
        case FF_GET_PARAMETER_ELEMENT_NAME: {
            auto* ref = static_cast<FFElementRef*>(input.PointerValue);
            if (!ref || ref->ParameterNumber != 1 || ref->ElementNumber > 1) return U(FF_FAIL);
            return P(g_labels[ref->ElementNumber]);
        }
        case FF_GET_PARAMETER_ELEMENT_VALUE: {
            auto* ref = static_cast<FFElementRef*>(input.PointerValue);
            if (!ref || ref->ParameterNumber != 1 || ref->ElementNumber > 1) return U(FF_FAIL);
            return F(static_cast<float>(ref->ElementNumber));
        }
        case FF_INSTANTIATE_GL:
            return Instantiate(static_cast<const FFGLViewport*>(input.PointerValue));
        default:
            break;
    }
    if (!inst) return U(FF_FAIL);
    switch (code) {
        case FF_DEINSTANTIATE_GL:
            return Deinstantiate(inst);
        case FF_PROCESS_OPENGL:
            return Process(inst, static_cast<const FFGLProcessGL*>(input.PointerValue));
        case FF_SET_PARAMETER: {
            auto* sp = static_cast<const FFSetParameter*>(input.PointerValue);
            if (!sp || sp->ParameterNumber > 1) return U(FF_FAIL);
            const float v = ToFloat(sp->NewParameterValue);
            if (ZEL_FAULT == ZEL_FAULT_THROW_OUT_OF_RANGE && sp->ParameterNumber == 0) {
                // Trusts the range: 64 samples per unit of "Level", so a value far below 0 wraps
                // round to a size no vector can have.
                const long long n = static_cast<long long>(std::floor(v * 64.0f));
                inst->samples.assign(static_cast<std::size_t>(n), 0.0f);
            }
            const float kept = std::isfinite(v) ? std::min(1.0f, std::max(0.0f, v)) : 0.0f;
            float& value = sp->ParameterNumber == 0 ? inst->level : inst->mode;
            inst->changed = inst->changed || kept != value;
            value = kept;
            if (sp->ParameterNumber == 0) inst->sentLevel = v;
            return U(FF_SUCCESS);
        }
        case FF_GET_PARAMETER:
            if (input.UIntValue > 1) return U(FF_FAIL);
            return F(input.UIntValue == 0 ? inst->level : inst->mode);
        case FF_SET_TIME:
            if (input.PointerValue) inst->time = *static_cast<const double*>(input.PointerValue);
            return U(FF_SUCCESS);
        case FF_SET_BEATINFO:
        case FF_SET_HOSTINFO:
        case FF_CONNECT:
        case FF_DISCONNECT:
            return U(FF_SUCCESS);
        case FF_RESIZE:
            if (!input.PointerValue) return U(FF_FAIL);
            inst->viewport = *static_cast<const FFGLViewport*>(input.PointerValue);
            if (ZEL_FAULT == ZEL_FAULT_TEXTURE_AFTER_RESIZE) {
                // Its texture follows the output's size; the binding is not put back.
                glBindTexture(GL_TEXTURE_2D, inst->texture);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(inst->viewport.width),
                             static_cast<GLsizei>(inst->viewport.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             nullptr);
            }
            return U(FF_SUCCESS);
        default:
            return U(FF_FAIL);
    }
}

}  // namespace

FF_EXPORT FFMixed FF_CALL plugMain(FFUInt32 code, FFMixed input, FFInstanceID id) {
    return Dispatch(code, input, id);
}
FF_EXPORT void FF_CALL SetLogCallback(FFLogCallbackFn) {}

// A tiny FFGL 2.1 effect whose frames make a known list of GL calls, built once per variant, for
// the tests of zel-render --gl-stats and --gl-budget:
//   ZEL_GLCALLS_MIX                every frame makes the calls listed in Process(), at least one
//                                  of every kind the counter tells apart, some through GLEW's
//                                  loaded pointers and some linked directly
//   ZEL_GLCALLS_TEXTURE_PER_FRAME  every frame creates a texture, gives it storage and deletes it:
//                                  nothing leaks and the picture is right, but a driver allocates
//                                  in every frame (what a GL call budget must catch)
// Both leave the host's GL state as they found it, with a host that has blending off. Not shipped.
#include <GL/glew.h>

#include <cstring>

#include "ffgl/FFGL.h"

#ifndef ZEL_GLCALLS
#define ZEL_GLCALLS 0
#endif
#define ZEL_GLCALLS_MIX 0
#define ZEL_GLCALLS_TEXTURE_PER_FRAME 1

namespace {

struct Instance {
    GLuint program = 0, vertexShader = 0, fragmentShader = 0;
    GLuint vao = 0, texture = 0, fbo = 0, pbo = 0, query = 0;
};

FFPluginInfo g_info = {2, 1, {'G', 'L', 'C', char('0' + ZEL_GLCALLS)}, "GL Calls", FF_EFFECT};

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

const char* kVertex =
    "#version 410 core\n"
    "void main() { gl_Position = vec4(vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0), 0.0, 1.0); }\n";
const char* kFragment =
    "#version 410 core\n"
    "uniform float uLevel;\n"
    "out vec4 colour;\n"
    "void main() { colour = vec4(uLevel); }\n";

GLuint Shader(GLenum type, const char* text) {
    const GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

FFMixed Instantiate() {
    glewExperimental = GL_TRUE;
    glewInit();  // under EGL this answers "no GLX display" after loading the core functions
    if (!glCreateProgram) return U(FF_FAIL);
    auto* inst = new Instance;
    if (ZEL_GLCALLS != ZEL_GLCALLS_MIX) return P(inst);
    GLint previousTexture = 0, previousFbo = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFbo);
    inst->vertexShader = Shader(GL_VERTEX_SHADER, kVertex);
    inst->fragmentShader = Shader(GL_FRAGMENT_SHADER, kFragment);
    inst->program = glCreateProgram();
    glAttachShader(inst->program, inst->vertexShader);
    glAttachShader(inst->program, inst->fragmentShader);
    glLinkProgram(inst->program);
    glGenVertexArrays(1, &inst->vao);
    glGenTextures(1, &inst->texture);
    glBindTexture(GL_TEXTURE_2D, inst->texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
    glGenFramebuffers(1, &inst->fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, inst->fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, inst->texture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFbo));
    GLint previousPack = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previousPack);
    glGenBuffers(1, &inst->pbo);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, inst->pbo);
    glBufferData(GL_PIXEL_PACK_BUFFER, 64, nullptr, GL_STREAM_READ);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previousPack));
    glGenQueries(1, &inst->query);
    return P(inst);
}

FFMixed Deinstantiate(Instance* inst) {
    if (ZEL_GLCALLS == ZEL_GLCALLS_MIX) {
        glDeleteQueries(1, &inst->query);
        glDeleteBuffers(1, &inst->pbo);
        glDeleteFramebuffers(1, &inst->fbo);
        glDeleteTextures(1, &inst->texture);
        glDeleteVertexArrays(1, &inst->vao);
        glDeleteProgram(inst->program);
        glDeleteShader(inst->vertexShader);
        glDeleteShader(inst->fragmentShader);
    }
    delete inst;
    return U(FF_SUCCESS);
}

// The frame of ZEL_GLCALLS_TEXTURE_PER_FRAME: 1 query, 2 binds, 2 objects, 1 storage.
FFMixed TexturePerFrame() {
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    glDeleteTextures(1, &t);
    return U(FF_SUCCESS);
}

// The frame of ZEL_GLCALLS_MIX, call by call; the comment after each call is what the counter
// must make of it in a frame after the first (tests/abi/test_gl_stats.cpp holds the totals).
FFMixed Mix(Instance* inst) {
    GLint draw = 0, read = 0, program = 0, vao = 0, texture = 0, viewport[4] = {};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);  // query
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);  // query
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);        // query
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);       // query
    glGetIntegerv(GL_VIEWPORT, viewport);               // query
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);     // query
    const bool blend = glIsEnabled(GL_BLEND);           // query

    glBindFramebuffer(GL_FRAMEBUFFER, inst->fbo);  // bind
    glBindFramebuffer(GL_FRAMEBUFFER, inst->fbo);  // bind, already set
    glViewport(0, 0, 4, 4);                        // state
    const GLfloat zero[4] = {0, 0, 0, 0};
    glClearBufferfv(GL_COLOR, 0, zero);                              // clear
    glUseProgram(inst->program);                                     // bind
    const GLint level = glGetUniformLocation(inst->program, "uLevel");  // query, look-up by name
    glUniform1f(level, 0.5f);  // uniform: the link below reset it, but the frame before sent the same
    glUniform1f(level, 0.5f);  // uniform: the program holds it, and the frame before sent the same
    glUniform1f(-1, 0.5f);     // uniform to location -1
    glBindVertexArray(inst->vao);                      // bind
    glBeginQuery(GL_ANY_SAMPLES_PASSED, inst->query);  // other
    glDrawArrays(GL_TRIANGLES, 0, 3);                  // draw
    glEndQuery(GL_ANY_SAMPLES_PASSED);                 // other

    glBindBuffer(GL_PIXEL_PACK_BUFFER, inst->pbo);                  // bind
    glReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);  // a copy into the buffer
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);                          // bind
    unsigned char pixel[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);  // sync: into client memory
    GLuint available = 0, samples = 0;
    glGetQueryObjectuiv(inst->query, GL_QUERY_RESULT_AVAILABLE, &available);  // query
    glGetQueryObjectuiv(inst->query, GL_QUERY_RESULT, &samples);              // sync
    glFinish();                                                               // sync

    glBindTexture(GL_TEXTURE_2D, inst->texture);                        // bind
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);  // state, already set
    glEnable(GL_BLEND);                                                 // state
    glDisable(GL_BLEND);                                                // state
    glDisable(GL_BLEND);                                                // state, already set
    GLuint scratch = 0;
    glGenBuffers(1, &scratch);                                                 // object
    glBindBuffer(GL_COPY_WRITE_BUFFER, scratch);                               // bind
    glBufferData(GL_COPY_WRITE_BUFFER, 64, nullptr, GL_STREAM_DRAW);           // storage
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);                                     // bind
    glDeleteBuffers(1, &scratch);                                              // object
    glCompileShader(inst->vertexShader);                                       // compile
    glLinkProgram(inst->program);                                              // link
    glFlush();                                                                 // other

    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));              // bind
    glBindVertexArray(static_cast<GLuint>(vao));                             // bind
    glUseProgram(static_cast<GLuint>(program));                              // bind
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));       // bind
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));       // bind
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);          // state
    if (blend) glEnable(GL_BLEND);  // not called by a host with blending off
    return U(samples > 0 ? FF_SUCCESS : FF_FAIL);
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
            if (input.UIntValue == FF_CAP_MINIMUM_INPUT_FRAMES) return U(0);
            if (input.UIntValue == FF_CAP_MAXIMUM_INPUT_FRAMES) return U(1);
            return U(FF_UNSUPPORTED);
        case FF_GET_NUM_PARAMETERS:
            return U(0);
        case FF_INSTANTIATE_GL:
            return input.PointerValue ? Instantiate() : U(FF_FAIL);
        default:
            break;
    }
    if (!inst) return U(FF_FAIL);
    switch (code) {
        case FF_DEINSTANTIATE_GL:
            return Deinstantiate(inst);
        case FF_PROCESS_OPENGL:
            return ZEL_GLCALLS == ZEL_GLCALLS_MIX ? Mix(inst) : TexturePerFrame();
        case FF_SET_TIME:
        case FF_SET_BEATINFO:
        case FF_SET_HOSTINFO:
        case FF_CONNECT:
        case FF_DISCONNECT:
        case FF_RESIZE:
            return U(FF_SUCCESS);
        default:
            return U(FF_FAIL);
    }
}

}  // namespace

FF_EXPORT FFMixed FF_CALL plugMain(FFUInt32 code, FFMixed input, FFInstanceID id) { return Dispatch(code, input, id); }
FF_EXPORT void FF_CALL SetLogCallback(FFLogCallbackFn) {}

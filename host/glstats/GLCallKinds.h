// What kind of work a GL call is, for the GL call counter (host/glstats/counter) and the tables
// zel-render --gl-stats prints. The kind follows from the function's name alone, except for the
// few calls whose arguments decide (a read into a pixel-pack buffer is a copy, into client
// memory a wait; asking whether a query's result is there is a query, asking for the result a
// wait): the counter changes those while it sees the arguments.
//
// No GL header here: the counter defines the GL functions itself.
#pragma once

#include <string_view>

namespace zelhost {

enum class GLCallKind {
    Draw,          // glDraw* (not glDrawBuffer[s]), glMultiDraw*, glDispatchCompute*
    ClearCopy,     // glClear, glClearBuffer*, glClearTex*, blits, copies, mipmap generation
    Query,         // glGet* and glIs* of state, location look-ups by name, glGetError,
                   // glCheckFramebufferStatus: each is a round trip to a driver that runs GL on
                   // a thread of its own
    Uniform,       // glUniform*, glProgramUniform* (not glUniformBlockBinding)
    Bind,          // glBind* (not glBindAttribLocation / glBindFragDataLocation*), glActiveTexture,
                   // glUseProgram, glUseProgramStages
    State,         // a value of context, object or vertex-array state: enables, viewport,
                   // scissor, blend, masks, clear values, pixel store, draw and read buffers,
                   // texture and sampler parameters, attachments, vertex attribute layout
    CreateDelete,  // glGen*, glCreate* (not glCreateShaderProgramv), glDelete*, glFenceSync
    Storage,       // storage (re)specified: glTexImage*, glTexStorage*, glBufferData,
                   // glBufferStorage, glRenderbufferStorage*, glCompressedTexImage*,
                   // glCopyTexImage*, glTexBuffer*
    Compile,       // glCompileShader, glLinkProgram, glProgramBinary, glShaderBinary,
                   // glCreateShaderProgramv, glSpecializeShader
    Sync,          // the caller waits for the GPU: glFinish, glClientWaitSync, glReadPixels and
                   // glGet*TexImage into client memory, glGetBufferSubData, glMapBuffer*,
                   // glGetQueryObject* asking for the result
    Other,         // everything else: glFlush, glTexSubImage*, glBufferSubData, shader source,
                   // attach and detach, query begin and end, debug labels, …
};
constexpr int kGLCallKindCount = 11;

// The kind of a call of the named GL function, as far as its name tells.
GLCallKind ClassifyGLFunction(std::string_view name);

// Location look-ups by name (glGetUniformLocation, glGetAttribLocation, …): a part of the queries
// that a program's own table of locations makes unnecessary.
bool IsNameLookup(std::string_view name);

// The key of a kind in JSON and in budget files ("draws", "queries", …).
const char* GLCallKindKey(GLCallKind kind);

}  // namespace zelhost

// GL helpers of our FFGL layer: program compile/link, the screen quad, scoped bindings and a
// live-object counter.
//
// The GL wrapper types are small value types with an explicit Release(): a plug-in lives in the
// host's context and must delete its objects during GL de-initialisation, with that context
// current, never from a destructor that may run later on another thread or context.
//
// Scoped guards restore the previous binding (read with glGet on entry), not 0: the host's
// framebuffer, viewport and program must be exactly as they were when we return.
#pragma once

#include <GL/glew.h>

#include <string>
#include <vector>

namespace ffglex {

// Every GL object our code creates goes through these, so a debug count of live names can show
// leaks and allocations in steady-state frames. The count is process-wide (single GL thread).
namespace GLObjects {
GLuint GenTexture();
GLuint GenFramebuffer();
GLuint GenBuffer();
GLuint GenVertexArray();
GLuint GenQuery();
GLuint GenSampler();
GLuint CreateProgram();
GLuint CreateShader(GLenum type);
void DeleteTexture(GLuint& name);  // deletes and zeroes; 0 is ignored
void DeleteFramebuffer(GLuint& name);
void DeleteBuffer(GLuint& name);
void DeleteVertexArray(GLuint& name);
void DeleteQuery(GLuint& name);
void DeleteSampler(GLuint& name);
void DeleteProgram(GLuint& name);
void DeleteShader(GLuint& name);
long LiveCount();     // objects created and not yet deleted
long CreatedCount();  // objects created since load (monotonic)
}  // namespace GLObjects

// Background compilation (GL_KHR_parallel_shader_compile). Where the context offers it, a program
// can be started and later asked, without blocking, whether its compile and link have completed.
namespace ParallelCompile {
// Whether the current context offers the extension (asked of the context each time: a plug-in
// may meet several). The context's limit on compiler threads stays the host's. False while
// ForceOff(true) is in effect.
bool Available();
// Tests: act as if no context offered the extension.
void ForceOff(bool off);
// Tests: completion queries answer "not yet" while held, so a program started in the background
// stays pending until it is waited for (FFGLShader::Finish) or the hold ends.
void HoldCompletion(bool hold);
// Compiles and links the calling thread waited for: every Compile(), and every Finish() of a
// program whose completion had not been seen. Process-wide and monotonic (single GL thread).
long BlockingCount();
}  // namespace ParallelCompile

// A linked program. Compile() is all-or-nothing: on failure no GL object remains and the log
// (compile or link) is kept for LastError(); the log also goes to stderr, as SDK compile errors do.
//
// Start() issues the compile and link without asking for their outcome, so a driver with
// background compilation can work on it while the caller goes on; Poll() finishes it once the
// driver reports completion (never blocking), Finish() waits for it. Until then the program is
// pending: not ready, and not failed. FreeGLResources() also releases a pending program.
class FFGLShader {
public:
    FFGLShader() = default;
    FFGLShader(const FFGLShader&) = delete;
    FFGLShader& operator=(const FFGLShader&) = delete;
    FFGLShader(FFGLShader&& other) noexcept;
    FFGLShader& operator=(FFGLShader&& other) noexcept;
    ~FFGLShader() = default;  // deletes nothing: call FreeGLResources() with the context current

    bool Compile(const std::string& vertexText, const std::string& fragmentText);
    // False when the GL objects could not be created (nothing remains then, the log says why).
    bool Start(const std::string& vertexText, const std::string& fragmentText);
    // True once the program is no longer pending (ready or failed); never waits.
    bool Poll();
    // Waits for a pending program; true when it is ready.
    bool Finish();
    // A pending program's outcome: polled, and waited for only when the driver has not finished
    // it yet. True when the program is ready.
    bool Settle() { return (Poll() || Finish()) && IsReady(); }
    void FreeGLResources();  // safe to call twice
    bool IsReady() const { return program_ != 0; }
    bool IsPending() const { return pending_ != 0; }
    GLuint GetGLID() const { return program_; }
    const std::string& LastError() const { return lastError_; }

    // Uniform setters by name on the currently bound program; a name the program does not use
    // (location -1) is ignored silently. A program's locations never change after its link, and its
    // uniforms keep their values until they are set again or it is linked anew; so each name's
    // location is asked of GL once per link and kept here with the value last sent, and a value the
    // program already holds is not sent again. Only this object sets the program's uniforms.
    GLint FindUniform(const char* name) const;
    void Set(const char* name, float v) const;
    void Set(const char* name, float x, float y) const;
    void Set(const char* name, int v) const;
    void Set(const char* name, int x, int y) const;

private:
    void Conclude();  // the outcome of the pending program: ready or failed

    struct Uniform {
        std::string name;
        GLint location = -1;
        bool known = false;  // `value` is what the program holds
        float value[2] = {0.0f, 0.0f};
        int intValue[2] = {0, 0};
    };
    // The entry for a name, made (with its location looked up) on first use.
    Uniform& Entry(const char* name) const;

    GLuint program_ = 0;
    GLuint pending_ = 0, pendingVs_ = 0, pendingFs_ = 0;
    std::string lastError_;
    mutable std::vector<Uniform> uniforms_;  // of program_; emptied whenever program_ changes
};

// Two triangles covering clip space -1..1. Each vertex is (u, v, x, y, z): texture coordinate
// first, position after it; attribute 0 = position (vec4 with w = 1), attribute 1 = uv.
class FFGLScreenQuad {
public:
    bool Initialise();
    void Draw() const;  // binds its VAO, draws 6 vertices, restores VAO binding 0
    // The same, `instances` times (gl_InstanceID 0..instances-1), for vertex stages that place
    // each copy themselves.
    void DrawInstanced(int instances) const;
    void Release();  // safe to call twice
    bool IsReady() const { return vao_ != 0; }
    // For a caller that keeps its own account of the bound vertex array (and draws 6 vertices).
    GLuint VertexArray() const { return vao_; }

private:
    GLuint vao_ = 0, vbo_ = 0;
};

// --- Scoped bindings -------------------------------------------------------------------------
class ScopedShaderBinding {
public:
    explicit ScopedShaderBinding(GLuint program);
    ~ScopedShaderBinding();
    ScopedShaderBinding(const ScopedShaderBinding&) = delete;
    ScopedShaderBinding& operator=(const ScopedShaderBinding&) = delete;

private:
    GLint previous_ = 0;
};

// Makes `unit` the active texture unit; restores the previous active unit.
class ScopedSamplerActivation {
public:
    explicit ScopedSamplerActivation(GLuint unit);
    ~ScopedSamplerActivation();
    ScopedSamplerActivation(const ScopedSamplerActivation&) = delete;
    ScopedSamplerActivation& operator=(const ScopedSamplerActivation&) = delete;

private:
    GLint previous_ = 0;
};

// Binds a 2D texture on the active unit; restores the previous binding of that unit.
class Scoped2DTextureBinding {
public:
    explicit Scoped2DTextureBinding(GLuint texture);
    ~Scoped2DTextureBinding();
    Scoped2DTextureBinding(const Scoped2DTextureBinding&) = delete;
    Scoped2DTextureBinding& operator=(const Scoped2DTextureBinding&) = delete;

private:
    GLint previous_ = 0;
};

// Saves both draw and read framebuffer bindings, binds `fbo` to both; restores both.
class ScopedFBOBinding {
public:
    explicit ScopedFBOBinding(GLuint fbo);
    ~ScopedFBOBinding();
    ScopedFBOBinding(const ScopedFBOBinding&) = delete;
    ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

private:
    GLint previousDraw_ = 0, previousRead_ = 0;
};

// Saves the viewport, sets the given one; restores the saved one.
class ScopedViewport {
public:
    ScopedViewport(GLint x, GLint y, GLsizei width, GLsizei height);
    ~ScopedViewport();
    ScopedViewport(const ScopedViewport&) = delete;
    ScopedViewport& operator=(const ScopedViewport&) = delete;

private:
    GLint previous_[4] = {0, 0, 0, 0};
};

}  // namespace ffglex

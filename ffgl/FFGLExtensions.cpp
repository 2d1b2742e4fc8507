#include "ffgl/FFGLExtensions.h"

#include <cstdio>
#include <utility>

namespace ffglex {

namespace GLObjects {
namespace {
long g_live = 0;
long g_created = 0;

GLuint Count(GLuint name) {
    if (name != 0) {
        ++g_live;
        ++g_created;
    }
    return name;
}

template <typename DeleteFn>
void Delete(GLuint& name, DeleteFn del) {
    if (name == 0) return;
    del(name);
    name = 0;
    --g_live;
}
}  // namespace

GLuint GenTexture() {
    GLuint n = 0;
    glGenTextures(1, &n);
    return Count(n);
}
GLuint GenFramebuffer() {
    GLuint n = 0;
    glGenFramebuffers(1, &n);
    return Count(n);
}
GLuint GenBuffer() {
    GLuint n = 0;
    glGenBuffers(1, &n);
    return Count(n);
}
GLuint GenVertexArray() {
    GLuint n = 0;
    glGenVertexArrays(1, &n);
    return Count(n);
}
GLuint GenQuery() {
    GLuint n = 0;
    glGenQueries(1, &n);
    return Count(n);
}
GLuint CreateProgram() { return Count(glCreateProgram()); }
GLuint CreateShader(GLenum type) { return Count(glCreateShader(type)); }

void DeleteTexture(GLuint& name) {
    Delete(name, [](GLuint n) { glDeleteTextures(1, &n); });
}
void DeleteFramebuffer(GLuint& name) {
    Delete(name, [](GLuint n) { glDeleteFramebuffers(1, &n); });
}
void DeleteBuffer(GLuint& name) {
    Delete(name, [](GLuint n) { glDeleteBuffers(1, &n); });
}
void DeleteVertexArray(GLuint& name) {
    Delete(name, [](GLuint n) { glDeleteVertexArrays(1, &n); });
}
void DeleteQuery(GLuint& name) {
    Delete(name, [](GLuint n) { glDeleteQueries(1, &n); });
}
void DeleteProgram(GLuint& name) {
    Delete(name, [](GLuint n) { glDeleteProgram(n); });
}
void DeleteShader(GLuint& name) {
    Delete(name, [](GLuint n) { glDeleteShader(n); });
}

long LiveCount() { return g_live; }
long CreatedCount() { return g_created; }
}  // namespace GLObjects

// --- FFGLShader ------------------------------------------------------------------------------

namespace {
std::string ShaderLog(GLuint shader) {
    GLint len = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
    std::string log(len > 0 ? static_cast<size_t>(len) : 0u, '\0');
    if (len > 0) glGetShaderInfoLog(shader, len, nullptr, &log[0]);
    while (!log.empty() && log.back() == '\0') log.pop_back();
    return log;
}

std::string ProgramLog(GLuint program) {
    GLint len = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &len);
    std::string log(len > 0 ? static_cast<size_t>(len) : 0u, '\0');
    if (len > 0) glGetProgramInfoLog(program, len, nullptr, &log[0]);
    while (!log.empty() && log.back() == '\0') log.pop_back();
    return log;
}

GLuint CompileStage(GLenum type, const std::string& text, std::string& error) {
    GLuint shader = GLObjects::CreateShader(type);
    if (shader == 0) {
        error = "glCreateShader failed";
        return 0;
    }
    const char* src = text.c_str();
    glShaderSource(shader, 1, &src, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        error = std::string(type == GL_VERTEX_SHADER ? "vertex" : "fragment") + " stage: " + ShaderLog(shader);
        GLObjects::DeleteShader(shader);
        return 0;
    }
    return shader;
}
}  // namespace

FFGLShader::FFGLShader(FFGLShader&& other) noexcept
    : program_(std::exchange(other.program_, 0u)), lastError_(std::move(other.lastError_)) {}

FFGLShader& FFGLShader::operator=(FFGLShader&& other) noexcept {
    if (this != &other) {
        program_ = std::exchange(other.program_, 0u);
        lastError_ = std::move(other.lastError_);
    }
    return *this;
}

bool FFGLShader::Compile(const std::string& vertexText, const std::string& fragmentText) {
    FreeGLResources();
    lastError_.clear();
    GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexText, lastError_);
    GLuint fs = vs ? CompileStage(GL_FRAGMENT_SHADER, fragmentText, lastError_) : 0;
    if (vs && fs) {
        GLuint program = GLObjects::CreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        // Shaders can go as soon as the program is linked; the program keeps what it needs.
        glDetachShader(program, vs);
        glDetachShader(program, fs);
        if (ok == GL_TRUE) {
            program_ = program;
        } else {
            lastError_ = "link: " + ProgramLog(program);
            GLObjects::DeleteProgram(program);
        }
    }
    GLObjects::DeleteShader(vs);
    GLObjects::DeleteShader(fs);
    if (program_ == 0) std::fprintf(stderr, "shader compile failed: %s\n", lastError_.c_str());
    return program_ != 0;
}

void FFGLShader::FreeGLResources() { GLObjects::DeleteProgram(program_); }

GLint FFGLShader::FindUniform(const char* name) const {
    return program_ ? glGetUniformLocation(program_, name) : -1;
}

void FFGLShader::Set(const char* name, float v) const {
    const GLint loc = FindUniform(name);
    if (loc >= 0) glUniform1f(loc, v);
}
void FFGLShader::Set(const char* name, float x, float y) const {
    const GLint loc = FindUniform(name);
    if (loc >= 0) glUniform2f(loc, x, y);
}
void FFGLShader::Set(const char* name, int v) const {
    const GLint loc = FindUniform(name);
    if (loc >= 0) glUniform1i(loc, v);
}

// --- FFGLScreenQuad --------------------------------------------------------------------------

bool FFGLScreenQuad::Initialise() {
    Release();
    // (u, v, x, y, z) per vertex: two counter-clockwise triangles over clip space.
    static const float kVertices[6 * 5] = {
        0.f, 0.f, -1.f, -1.f, 0.f,  //
        1.f, 0.f, 1.f,  -1.f, 0.f,  //
        1.f, 1.f, 1.f,  1.f,  0.f,  //
        0.f, 0.f, -1.f, -1.f, 0.f,  //
        1.f, 1.f, 1.f,  1.f,  0.f,  //
        0.f, 1.f, -1.f, 1.f,  0.f,
    };
    GLint previousVao = 0, previousBuffer = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousVao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previousBuffer);

    vao_ = GLObjects::GenVertexArray();
    vbo_ = GLObjects::GenBuffer();
    if (vao_ == 0 || vbo_ == 0) {
        Release();
        return false;
    }
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
    const GLsizei stride = 5 * sizeof(float);
    glEnableVertexAttribArray(0);  // vPosition: xyz, w defaults to 1
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(2 * sizeof(float)));
    glEnableVertexAttribArray(1);  // vUV
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, nullptr);

    glBindVertexArray(static_cast<GLuint>(previousVao));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previousBuffer));
    return true;
}

void FFGLScreenQuad::Draw() const {
    if (vao_ == 0) return;
    GLint previousVao = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousVao);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(static_cast<GLuint>(previousVao));
}

void FFGLScreenQuad::DrawInstanced(int instances) const {
    if (vao_ == 0 || instances <= 0) return;
    GLint previousVao = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousVao);
    glBindVertexArray(vao_);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, instances);
    glBindVertexArray(static_cast<GLuint>(previousVao));
}

void FFGLScreenQuad::Release() {
    GLObjects::DeleteVertexArray(vao_);
    GLObjects::DeleteBuffer(vbo_);
}

// --- Scoped bindings -------------------------------------------------------------------------

ScopedShaderBinding::ScopedShaderBinding(GLuint program) {
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous_);
    glUseProgram(program);
}
ScopedShaderBinding::~ScopedShaderBinding() { glUseProgram(static_cast<GLuint>(previous_)); }

ScopedSamplerActivation::ScopedSamplerActivation(GLuint unit) {
    glGetIntegerv(GL_ACTIVE_TEXTURE, &previous_);
    glActiveTexture(GL_TEXTURE0 + unit);
}
ScopedSamplerActivation::~ScopedSamplerActivation() { glActiveTexture(static_cast<GLenum>(previous_)); }

Scoped2DTextureBinding::Scoped2DTextureBinding(GLuint texture) {
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_);
    glBindTexture(GL_TEXTURE_2D, texture);
}
Scoped2DTextureBinding::~Scoped2DTextureBinding() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_)); }

ScopedFBOBinding::ScopedFBOBinding(GLuint fbo) {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
}
ScopedFBOBinding::~ScopedFBOBinding() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead_));
}

ScopedViewport::ScopedViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    glGetIntegerv(GL_VIEWPORT, previous_);
    glViewport(x, y, width, height);
}
ScopedViewport::~ScopedViewport() { glViewport(previous_[0], previous_[1], previous_[2], previous_[3]); }

}  // namespace ffglex

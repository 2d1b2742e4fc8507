#include "ffgl/FFGLExtensions.h"

#include <cstdio>
#include <cstring>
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
GLuint GenSampler() {
    GLuint n = 0;
    glGenSamplers(1, &n);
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
void DeleteSampler(GLuint& name) {
    Delete(name, [](GLuint n) { glDeleteSamplers(1, &n); });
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

GLuint StartStage(GLenum type, const std::string& text, std::string& error) {
    GLuint shader = GLObjects::CreateShader(type);
    if (shader == 0) {
        error = "glCreateShader failed";
        return 0;
    }
    const char* src = text.c_str();
    glShaderSource(shader, 1, &src, nullptr);
    glCompileShader(shader);
    return shader;
}

bool StageCompiled(GLuint shader, const char* stage, std::string& error) {
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return true;
    if (error.empty()) error = std::string(stage) + " stage: " + ShaderLog(shader);
    return false;
}

// The extension's completion query, by value so a GLEW without the extension's names builds too.
constexpr GLenum kCompletionStatus = 0x91B1;

bool g_forceOff = false;
bool g_holdCompletion = false;
long g_blocking = 0;

}  // namespace

FFGLShader::FFGLShader(FFGLShader&& other) noexcept
    : program_(std::exchange(other.program_, 0u)),
      pending_(std::exchange(other.pending_, 0u)),
      pendingVs_(std::exchange(other.pendingVs_, 0u)),
      pendingFs_(std::exchange(other.pendingFs_, 0u)),
      lastError_(std::move(other.lastError_)),
      uniforms_(std::exchange(other.uniforms_, {})) {}

FFGLShader& FFGLShader::operator=(FFGLShader&& other) noexcept {
    if (this != &other) {
        program_ = std::exchange(other.program_, 0u);
        pending_ = std::exchange(other.pending_, 0u);
        pendingVs_ = std::exchange(other.pendingVs_, 0u);
        pendingFs_ = std::exchange(other.pendingFs_, 0u);
        lastError_ = std::move(other.lastError_);
        uniforms_ = std::exchange(other.uniforms_, {});
    }
    return *this;
}

namespace ParallelCompile {

bool Available() {
    if (g_forceOff) return false;
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    bool found = false;
    for (GLint i = 0; i < count && !found; ++i) {
        const GLubyte* name = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
        found =
            name && std::strcmp(reinterpret_cast<const char*>(name), "GL_KHR_parallel_shader_compile") == 0;
    }
    // The number of compiler threads is the host's setting, for its context and every plug-in in
    // it: left as it is. Its initial value already lets the driver use as many as it likes.
    return found;
}

void ForceOff(bool off) { g_forceOff = off; }
void HoldCompletion(bool hold) { g_holdCompletion = hold; }
long BlockingCount() { return g_blocking; }

}  // namespace ParallelCompile

bool FFGLShader::Start(const std::string& vertexText, const std::string& fragmentText) {
    FreeGLResources();
    lastError_.clear();
    pendingVs_ = StartStage(GL_VERTEX_SHADER, vertexText, lastError_);
    pendingFs_ = pendingVs_ ? StartStage(GL_FRAGMENT_SHADER, fragmentText, lastError_) : 0;
    pending_ = pendingFs_ ? GLObjects::CreateProgram() : 0;
    if (pending_ == 0) {
        if (pendingFs_ && lastError_.empty()) lastError_ = "glCreateProgram failed";
        GLObjects::DeleteShader(pendingVs_);
        GLObjects::DeleteShader(pendingFs_);
        std::fprintf(stderr, "shader compile failed: %s\n", lastError_.c_str());
        return false;
    }
    glAttachShader(pending_, pendingVs_);
    glAttachShader(pending_, pendingFs_);
    // Linking a program whose shaders did not compile fails quickly; the outcome says which.
    glLinkProgram(pending_);
    return true;
}

bool FFGLShader::Poll() {
    if (pending_ == 0) return true;
    if (g_holdCompletion) return false;
    GLint done = GL_TRUE;
    glGetProgramiv(pending_, kCompletionStatus, &done);
    if (done != GL_TRUE) return false;
    Conclude();
    return true;
}

bool FFGLShader::Finish() {
    if (pending_ == 0) return IsReady();
    ++g_blocking;
    Conclude();
    return IsReady();
}

void FFGLShader::Conclude() {
    GLint linked = GL_FALSE;
    glGetProgramiv(pending_, GL_LINK_STATUS, &linked);
    const bool compiled =
        StageCompiled(pendingVs_, "vertex", lastError_) && StageCompiled(pendingFs_, "fragment", lastError_);
    glDetachShader(pending_, pendingVs_);
    glDetachShader(pending_, pendingFs_);
    GLObjects::DeleteShader(pendingVs_);
    GLObjects::DeleteShader(pendingFs_);
    if (compiled && linked == GL_TRUE) {
        program_ = pending_;
        pending_ = 0;
        uniforms_.clear();
        return;
    }
    if (compiled) lastError_ = "link: " + ProgramLog(pending_);
    GLObjects::DeleteProgram(pending_);
    std::fprintf(stderr, "shader compile failed: %s\n", lastError_.c_str());
}

bool FFGLShader::Compile(const std::string& vertexText, const std::string& fragmentText) {
    return Start(vertexText, fragmentText) && Finish();
}

void FFGLShader::FreeGLResources() {
    GLObjects::DeleteProgram(program_);
    uniforms_.clear();
    // A program whose link never completed: deleting it is allowed while the driver works on it.
    if (pending_ != 0) {
        glDetachShader(pending_, pendingVs_);
        glDetachShader(pending_, pendingFs_);
    }
    GLObjects::DeleteShader(pendingVs_);
    GLObjects::DeleteShader(pendingFs_);
    GLObjects::DeleteProgram(pending_);
}

FFGLShader::Uniform& FFGLShader::Entry(const char* name) const {
    for (Uniform& u : uniforms_)
        if (u.name == name) return u;
    Uniform u;
    u.name = name;
    u.location = program_ ? glGetUniformLocation(program_, name) : -1;
    uniforms_.push_back(std::move(u));
    return uniforms_.back();
}

GLint FFGLShader::FindUniform(const char* name) const { return Entry(name).location; }

// Values are compared bit for bit: a NaN the host sends is sent on like any other value, and -0 is
// not 0 to a shader that divides by it.
void FFGLShader::Set(const char* name, float v) const {
    Uniform& u = Entry(name);
    if (u.location < 0 || (u.known && std::memcmp(&u.value[0], &v, sizeof v) == 0)) return;
    glUniform1f(u.location, v);
    u.value[0] = v;
    u.known = true;
}
void FFGLShader::Set(const char* name, float x, float y) const {
    Uniform& u = Entry(name);
    const float xy[2] = {x, y};
    if (u.location < 0 || (u.known && std::memcmp(u.value, xy, sizeof xy) == 0)) return;
    glUniform2f(u.location, x, y);
    u.value[0] = x;
    u.value[1] = y;
    u.known = true;
}
void FFGLShader::Set(const char* name, int v) const {
    Uniform& u = Entry(name);
    if (u.location < 0 || (u.known && u.intValue[0] == v)) return;
    glUniform1i(u.location, v);
    u.intValue[0] = v;
    u.known = true;
}
void FFGLShader::Set(const char* name, int x, int y) const {
    Uniform& u = Entry(name);
    if (u.location < 0 || (u.known && u.intValue[0] == x && u.intValue[1] == y)) return;
    glUniform2i(u.location, x, y);
    u.intValue[0] = x;
    u.intValue[1] = y;
    u.known = true;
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
Scoped2DTextureBinding::~Scoped2DTextureBinding() {
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_));
}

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

#include "tests/support/GLProbe.h"

#include "ffgl/FFGLExtensions.h"

namespace zeltest {

namespace GLObjects = ffglex::GLObjects;

bool ProbeQuad::Create() {
    Release();
    // (u, v, x, y, z) per vertex, as the SDK's screen quad stores them.
    static const float kVertices[] = {
        0, 0, -1, -1, 0, 1, 0, 1, -1, 0, 1, 1, 1, 1, 0, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 0, 1, -1, 1, 0,
    };
    GLint previousVao = 0, previousBuffer = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousVao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previousBuffer);
    vao = GLObjects::GenVertexArray();
    vbo = GLObjects::GenBuffer();
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kVertices), kVertices, GL_STATIC_DRAW);
    const GLsizei stride = 5 * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(2 * sizeof(float)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
    glBindVertexArray(static_cast<GLuint>(previousVao));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previousBuffer));
    return glGetError() == GL_NO_ERROR;
}

void ProbeQuad::Release() {
    GLObjects::DeleteVertexArray(vao);
    GLObjects::DeleteBuffer(vbo);
}

GLuint MakeFloatTexture(int w, int h, const std::vector<float>& rgba, GLint filter) {
    if (rgba.size() != static_cast<std::size_t>(w) * h * 4) return 0;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint texture = GLObjects::GenTexture();
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return texture;
}

GLuint MakeConstantTexture(float r, float g, float b, float a) {
    return MakeFloatTexture(1, 1, {r, g, b, a});
}

void DeleteTexture(GLuint& texture) { GLObjects::DeleteTexture(texture); }

namespace {
GLuint CompileStage(GLenum type, const std::string& text, std::string* log) {
    GLuint shader = GLObjects::CreateShader(type);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        std::string text(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
        glGetShaderInfoLog(shader, static_cast<GLsizei>(text.size()), nullptr, &text[0]);
        if (log) *log = (type == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + text;
        GLObjects::DeleteShader(shader);
        return 0;
    }
    return shader;
}
}  // namespace

GLuint LinkProgram(const std::string& vertexText, const std::string& fragmentText, std::string* log) {
    GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexText, log);
    if (!vs) return 0;
    GLuint fs = CompileStage(GL_FRAGMENT_SHADER, fragmentText, log);
    if (!fs) {
        GLObjects::DeleteShader(vs);
        return 0;
    }
    GLuint program = GLObjects::CreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDetachShader(program, vs);
    glDetachShader(program, fs);
    GLObjects::DeleteShader(vs);
    GLObjects::DeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string text(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
        glGetProgramInfoLog(program, static_cast<GLsizei>(text.size()), nullptr, &text[0]);
        if (log) *log = "link: " + text;
        GLObjects::DeleteProgram(program);
        return 0;
    }
    return program;
}

void DeleteProgram(GLuint& program) { GLObjects::DeleteProgram(program); }

void DrawProbe(const framework::RenderTarget& target, GLuint program, const ProbeQuad& quad,
               const std::vector<SamplerBinding>& bindings) {
    GLint previousDraw = 0, previousRead = 0, previousProgram = 0, previousUnit = 0, previousVao = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &previousUnit);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousVao);
    glGetIntegerv(GL_VIEWPORT, viewport);

    std::vector<GLint> previousTextures(bindings.size(), 0);
    glUseProgram(program);
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTextures[i]);
        glBindTexture(GL_TEXTURE_2D, bindings[i].texture);
        const GLint location = glGetUniformLocation(program, bindings[i].sampler);
        if (location >= 0) glUniform1i(location, static_cast<GLint>(i));
    }
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glViewport(0, 0, target.width, target.height);
    glBindVertexArray(quad.vao);
    glDrawArrays(GL_TRIANGLES, 0, 6);

    glBindVertexArray(static_cast<GLuint>(previousVao));
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTextures[i]));
    }
    glActiveTexture(static_cast<GLenum>(previousUnit));
    glUseProgram(static_cast<GLuint>(previousProgram));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

}  // namespace zeltest

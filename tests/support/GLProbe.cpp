#include "tests/support/GLProbe.h"

#include "ffgl/FFGLExtensions.h"

namespace zeltest {

namespace GLObjects = ffglex::GLObjects;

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

GLuint LinkProgram(const std::string& vertexText, const std::string& fragmentText, std::string* log) {
    // The product's own compile path; the program's name passes to the caller, as FFGLShader's
    // destructor deletes nothing.
    ffglex::FFGLShader shader;
    if (!shader.Compile(vertexText, fragmentText)) {
        if (log) *log = shader.LastError();
        return 0;
    }
    return shader.GetGLID();
}

void DeleteProgram(GLuint& program) { GLObjects::DeleteProgram(program); }

void DrawProbe(const framework::RenderTarget& target, GLuint program, const ffglex::FFGLScreenQuad& quad,
               const std::vector<SamplerBinding>& bindings) {
    ffglex::ScopedFBOBinding fb(target.framebuffer);
    ffglex::ScopedViewport vp(0, 0, target.width, target.height);
    ffglex::ScopedShaderBinding use(program);
    GLint previousUnit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &previousUnit);
    std::vector<GLint> previousTextures(bindings.size(), 0);
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTextures[i]);
        glBindTexture(GL_TEXTURE_2D, bindings[i].texture);
        const GLint location = glGetUniformLocation(program, bindings[i].sampler);
        if (location >= 0) glUniform1i(location, static_cast<GLint>(i));
    }
    quad.Draw();
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTextures[i]));
    }
    glActiveTexture(static_cast<GLenum>(previousUnit));
}

}  // namespace zeltest

#include "tests/support/PassHarness.h"

#include "shaders/FrameworkPasses.h"

namespace zeltest {

bool TestTarget::Create(int w, int h, GLenum internalFormat, const float* data) {
    Release();
    width = w;
    height = h;
    format = internalFormat;
    texture = ffglex::GLObjects::GenTexture();
    ffglex::ScopedSamplerActivation unit(0);
    {
        ffglex::Scoped2DTextureBinding bind(texture);
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, w, h, 0, GL_RGBA, GL_FLOAT, data);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    fbo = ffglex::GLObjects::GenFramebuffer();
    ffglex::ScopedFBOBinding fb(fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        Release();
        return false;
    }
    return true;
}

void TestTarget::Upload(const float* data) {
    ffglex::ScopedSamplerActivation unit(0);
    ffglex::Scoped2DTextureBinding bind(texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_FLOAT, data);
}

void TestTarget::Fill(float r, float g, float b, float a) {
    ffglex::ScopedFBOBinding fb(fbo);
    GLfloat previous[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(previous[0], previous[1], previous[2], previous[3]);
}

std::vector<float> TestTarget::Read() const {
    std::vector<float> px(static_cast<size_t>(width) * height * 4);
    ffglex::ScopedFBOBinding fb(fbo);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, px.data());
    return px;
}

void TestTarget::Release() {
    ffglex::GLObjects::DeleteFramebuffer(fbo);
    ffglex::GLObjects::DeleteTexture(texture);
    width = height = 0;
}

bool PassRunner::Compile(const char* fragmentText) {
    if (!quad_.IsReady() && !quad_.Initialise()) return false;
    return shader_.Compile(shaders::kPassVS, fragmentText);
}

void PassRunner::Run(const TestTarget& target, std::initializer_list<Sampler> samplers,
                     std::initializer_list<Uniform> uniforms) const {
    ffglex::ScopedFBOBinding fb(target.fbo);
    ffglex::ScopedViewport vp(0, 0, target.width, target.height);
    ffglex::ScopedShaderBinding program(shader_.GetGLID());
    int unit = 0;
    for (const Sampler& s : samplers) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, s.texture);
        shader_.Set(s.name, unit);
        ++unit;
    }
    for (const Uniform& u : uniforms) {
        if (u.count == 1)
            shader_.Set(u.name, u.x);
        else
            shader_.Set(u.name, u.x, u.y);
    }
    quad_.Draw();
    for (int i = unit - 1; i >= 0; --i) {
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
}

void PassRunner::Release() {
    shader_.FreeGLResources();
    quad_.Release();
}

}  // namespace zeltest

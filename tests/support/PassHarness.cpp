#include "tests/support/PassHarness.h"

#include "framework/gpu/OffscreenPass.h"

namespace zeltest {

bool PassRunner::Compile(const char* fragmentText) {
    if (!quad_.IsReady() && !quad_.Initialise()) return false;
    return shader_.Compile(framework::PassVertexText(), fragmentText);
}

void PassRunner::Run(const framework::RenderTarget& target, std::initializer_list<Sampler> samplers,
                     std::initializer_list<Uniform> uniforms) const {
    ffglex::ScopedFBOBinding fb(target.framebuffer);
    ffglex::ScopedViewport vp(0, 0, target.width, target.height);
    ffglex::ScopedShaderBinding program(shader_.GetGLID());
    int unit = 0;
    for (const Sampler& s : samplers) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, s.texture);
        glBindSampler(static_cast<GLuint>(unit), s.samplerObject);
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
        glBindSampler(static_cast<GLuint>(i), 0);
    }
    glActiveTexture(GL_TEXTURE0);
}

void PassRunner::Release() {
    shader_.FreeGLResources();
    quad_.Release();
}

bool StageRig::Create(framework::Size field) {
    frame_ = {};
    frame_.params = framework::FrameParams::Fallbacks();
    frame_.field = field;
    frame_.texelX = 1.0f / static_cast<float>(field.width);
    frame_.texelY = 1.0f / static_cast<float>(field.height);
    frame_.maxU = frame_.maxV = 1.0f;
    if (!quad_.Initialise() || !centred_.Create()) return false;
    frame_.centred = centred_.Name();
    return true;
}

void StageRig::Release() {
    centred_.Release();
    quad_.Release();
}

}  // namespace zeltest

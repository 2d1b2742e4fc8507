#include "tests/support/TestTarget.h"

#include "ffgl/FFGLExtensions.h"

namespace zeltest {

bool TestTarget::Create(int w, int h, GLenum format, const float* data) {
    if (!RenderTarget::Create(w, h, format)) return false;
    if (data) Upload(data);
    return true;
}

void TestTarget::Upload(const float* data) {
    ffglex::ScopedSamplerActivation unit(0);
    ffglex::Scoped2DTextureBinding bind(texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_FLOAT, data);
}

std::vector<float> TestTarget::Read() const { return ReadTarget(*this); }

std::vector<float> ReadTarget(const framework::RenderTarget& target) {
    std::vector<float> px(static_cast<size_t>(target.width) * target.height * 4);
    ffglex::ScopedFBOBinding fb(target.framebuffer);
    glReadPixels(0, 0, target.width, target.height, GL_RGBA, GL_FLOAT, px.data());
    return px;
}

}  // namespace zeltest

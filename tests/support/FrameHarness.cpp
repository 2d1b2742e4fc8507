#include "tests/support/FrameHarness.h"

namespace zeltest {

void ProbeEffect::SetParam(const char* name, float value) {
    auto p = GetParam(std::string(name));
    if (p) p->SetValue(value);
}

bool SetParam(FXBase& fx, const char* name, float value) {
    for (FFUInt32 i = 0; i < fx.GetNumParams(); ++i) {
        if (std::string(fx.GetParamName(i)) == name) return fx.SetFloatParameter(i, value) == FF_SUCCESS;
    }
    return false;
}

bool FrameHarness::Create(const std::string& source, int fbW, int fbH, int inW, int inH, int hwW, int hwH) {
    effect_ = std::make_unique<ProbeEffect>(source);
    inW_ = inW;
    inH_ = inH;
    return output_.Create(fbW, fbH, GL_RGBA32F) && input_.Create(hwW, hwH, GL_RGBA8);
}

bool FrameHarness::InitGL(int storedW, int storedH) {
    const FFGLViewport vp{0, 0, static_cast<FFUInt32>(storedW), static_cast<FFUInt32>(storedH)};
    glReady_ = effect_->InitGL(&vp) == FF_SUCCESS;
    return glReady_;
}

FFResult FrameHarness::Resize(int storedW, int storedH) {
    const FFGLViewport vp{0, 0, static_cast<FFUInt32>(storedW), static_cast<FFUInt32>(storedH)};
    return effect_->Resize(&vp);
}

FFResult FrameHarness::Frame() { return Frame(0, 0, output_.width, output_.height); }

FFResult FrameHarness::Frame(int x, int y, int w, int h) {
    FFGLTexture tex{static_cast<FFUInt32>(inW_), static_cast<FFUInt32>(inH_),
                    static_cast<FFUInt32>(input_.width), static_cast<FFUInt32>(input_.height),
                    input_.texture};
    FFGLTexture* inputs[1] = {&tex};
    FFGLProcessGL frame{1, inputs, output_.framebuffer};
    ffglex::ScopedFBOBinding host(output_.framebuffer);
    ffglex::ScopedViewport vp(x, y, w, h);
    return effect_->ProcessOpenGL(&frame);
}

void FrameHarness::Release() {
    if (effect_ && glReady_) effect_->DeInitGL();
    glReady_ = false;
    output_.Release();
    input_.Release();
    effect_.reset();
}

}  // namespace zeltest

#include "tests/support/PassHarness.h"

#include "shaders/FrameworkPasses.h"

namespace zeltest {

bool PassRunner::Compile(const char* fragmentText) {
    if (!quad_.IsReady() && !quad_.Initialise()) return false;
    return shader_.Compile(shaders::kPassVS, fragmentText);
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

bool MaskFieldChain::Create(int fieldW, int fieldH) {
    error_.clear();
    if (!down_.Compile(shaders::kMaskDownsampleFS))
        error_ = "downsample: " + down_.Error();
    else if (!blur_.Compile(shaders::kFieldBlurFS))
        error_ = "blur: " + blur_.Error();
    else if (!raw.Create(fieldW, fieldH, GL_RGBA16F) || !scratch.Create(fieldW, fieldH, GL_RGBA16F))
        error_ = "field targets";
    else if (!centred_.Create())
        error_ = "sampler";
    return error_.empty();
}

void MaskFieldChain::Downsample(GLuint input, float maxU, float maxV, float maskMode, float lumaKey) {
    down_.Run(raw, {{"inputTexture", input}},
              {PassRunner::V2("maxUV", maxU, maxV),
               PassRunner::V2("fieldTexel", 1.0f / raw.width, 1.0f / raw.height),
               PassRunner::F("maskMode", maskMode), PassRunner::F("lumaKey", lumaKey)});
}

void MaskFieldChain::Blur() {
    blur_.Run(scratch, {{"src", raw.texture}, {"srcWide", raw.texture, centred_.Name()}},
              {PassRunner::V2("dir", 1.0f / raw.width, 0.0f), PassRunner::F("passIndex", 0.0f)});
    blur_.Run(raw, {{"src", scratch.texture}, {"srcWide", scratch.texture, centred_.Name()}},
              {PassRunner::V2("dir", 0.0f, 1.0f / raw.height), PassRunner::F("passIndex", 1.0f)});
}

void MaskFieldChain::Release() {
    down_.Release();
    blur_.Release();
    centred_.Release();
    raw.Release();
    scratch.Release();
}

}  // namespace zeltest

// Runs one framework pass in isolation: kPassVS plus a fragment text, drawn with the screen quad
// into a test target, with textures of known content on the input units. Everything it
// creates goes through ffglex::GLObjects and is deleted by Release() (tests check the live count).
#pragma once

#include <GL/glew.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ffgl/FFGLExtensions.h"
#include "framework/FrameContext.h"
#include "framework/gpu/OffscreenPass.h"
#include "framework/stages/FieldStage.h"
#include "tests/support/TestTarget.h"

namespace zeltest {

// One program bound to a set of named samplers and uniforms per draw.
class PassRunner {
public:
    bool Compile(const char* fragmentText);  // with the pass vertex stage
    const std::string& Error() const { return shader_.LastError(); }

    struct Sampler {
        const char* name;
        GLuint texture;
        GLuint samplerObject = 0;  // bound on the unit for the run, as PassTexture's
    };
    struct Uniform {
        const char* name;
        float x, y;
        int count;  // 1 = float, 2 = vec2
    };
    static Uniform F(const char* name, float v) { return {name, v, 0.0f, 1}; }
    static Uniform V2(const char* name, float x, float y) { return {name, x, y, 2}; }

    // Samplers go on units 0, 1, 2... in the given order, as the frame driver binds them.
    void Run(const framework::RenderTarget& target, std::initializer_list<Sampler> samplers,
             std::initializer_list<Uniform> uniforms) const;
    void Release();

private:
    ffglex::FFGLShader shader_;
    ffglex::FFGLScreenQuad quad_;
};

// The frame driver's field stage run alone: its downsample into the raw field, then its separable
// blur (across into the scratch target and down back into the raw field), with the stage's own
// half-float targets, samplers and uniforms. The input's used part is (0, 0)..maxUV of its texture.
class MaskFieldChain {
public:
    bool Create(int fieldW, int fieldH);  // compiles the stage's programs and makes its targets
    const std::string& Error() const { return error_; }
    void Downsample(GLuint input, float maxU, float maxV, float maskMode, float lumaKey);
    void Blur();
    void Release();

    const framework::RenderTarget& Raw() const { return stage_.RawField(); }
    std::vector<float> ReadRaw() const;
    const float* At(const std::vector<float>& px, int x, int y) const {
        return &px[(static_cast<std::size_t>(y) * Raw().width + x) * 4];
    }

private:
    fx::EffectOptions options_;  // no motion group: the downsample alone
    framework::FieldStage stage_{options_};
    framework::FrameContext frame_;
    ffglex::FFGLScreenQuad quad_;
    framework::CentredSampler centred_;
    std::string error_;
};

// Builds width*height*4 floats from a per-texel function f(x, y, out[4]).
template <typename Fn>
std::vector<float> MakeImage(int w, int h, Fn f) {
    std::vector<float> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f(x, y, &px[(static_cast<size_t>(y) * w + x) * 4]);
    return px;
}

}  // namespace zeltest

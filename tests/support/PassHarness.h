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

// What a stage needs to run outside the frame driver: the screen quad, the centred sampler and a
// frame context for a field of the given size, every parameter at its fallback (set what a test
// needs in Frame()). Run() wraps one step of a stage in a frame call's GL state, as the driver does.
class StageRig {
public:
    bool Create(framework::Size field);
    framework::FrameContext& Frame() { return frame_; }
    template <typename Step>
    void Run(Step step) {
        framework::FrameGL gl;
        gl.Begin(quad_);
        frame_.gl = &gl;
        step(frame_);
        gl.End();
        frame_.gl = nullptr;
    }
    void Release();

private:
    framework::FrameContext frame_;
    ffglex::FFGLScreenQuad quad_;
    framework::CentredSampler centred_;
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

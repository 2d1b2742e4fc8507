// The one colour target tests draw into and read back: the product's framework::RenderTarget
// (a texture in a framebuffer, linear filter, clamp to edge, so bilinear taps behave as in the
// framework) with upload, fill and float read-back added. Created through ffglex::GLObjects so
// tests can compare live counts; released explicitly with Release(), never by the destructor.
#pragma once

#include <GL/glew.h>

#include <vector>

#include "framework/gpu/RenderTarget.h"

namespace zeltest {

struct TestTarget : framework::RenderTarget {
    // data: width*height*4 floats, row 0 at the bottom; nullptr leaves the texture undefined.
    // Formats as RenderTarget::Create takes them.
    bool Create(int w, int h, GLenum format = GL_RGBA32F, const float* data = nullptr);
    void Upload(const float* data);  // same layout as Create
    void Fill(float r, float g, float b, float a) { framework::ClearTarget(*this, r, g, b, a); }
    // RGBA floats, rows bottom to top: pixel (x, y) starts at 4 * (y * width + x).
    std::vector<float> Read() const;
    const float* At(const std::vector<float>& px, int x, int y) const { return &px[(y * width + x) * 4]; }
};

// Reads any render target back as floats (RGBA, row 0 at the bottom). Framebuffer bindings are
// restored.
std::vector<float> ReadTarget(const framework::RenderTarget& target);

}  // namespace zeltest

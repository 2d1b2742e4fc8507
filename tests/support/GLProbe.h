// Small GL helpers for probing GLSL on llvmpipe: a screen quad in the SDK's vertex layout, float
// textures with known content, and one draw call that binds textures to units, draws into a
// target (a TestTarget, read back as floats) and restores the bindings it touched.
//
// Every object here is created through ffglex::GLObjects, so tests can compare live counts, and
// released explicitly (Release() / DeleteTexture() / DeleteProgram()) with the context current.
#pragma once

#include <GL/glew.h>

#include <string>
#include <vector>

#include "tests/support/TestTarget.h"

namespace zeltest {

// Two triangles over clip space, each vertex (u, v, x, y, z): attribute 0 = position, 1 = uv.
struct ProbeQuad {
    GLuint vao = 0;
    GLuint vbo = 0;

    bool Create();
    void Release();
};

// A 2D float texture (GL_RGBA32F) from w*h RGBA values, rows bottom to top, clamp to edge.
GLuint MakeFloatTexture(int w, int h, const std::vector<float>& rgba, GLint filter = GL_NEAREST);
// One texel everywhere.
GLuint MakeConstantTexture(float r, float g, float b, float a);
void DeleteTexture(GLuint& texture);

// Compiles and links; 0 on failure (nothing left behind) with the compile or link log in *log.
GLuint LinkProgram(const std::string& vertexText, const std::string& fragmentText, std::string* log);
void DeleteProgram(GLuint& program);

struct SamplerBinding {
    const char* sampler;  // uniform name; absent from the program is fine
    GLuint texture;
};

// Draws the quad with `program` into the whole target. Sampler i of `bindings` gets unit i.
// Framebuffer bindings, viewport, program, active unit and the unit bindings are restored.
void DrawProbe(const framework::RenderTarget& target, GLuint program, const ProbeQuad& quad,
               const std::vector<SamplerBinding>& bindings);

}  // namespace zeltest

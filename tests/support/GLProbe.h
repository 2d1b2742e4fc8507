// Small GL helpers for probing GLSL on llvmpipe: a float render target that can be read back, a
// screen quad in the SDK's vertex layout, float textures with known content, and one draw call
// that binds textures to units, draws and restores the bindings it touched.
//
// Every object here is released explicitly (Release() / DeleteTexture()), with the context
// current, like the product's own GL types.
#pragma once

#include <GL/glew.h>

#include <string>
#include <vector>

namespace zeltest {

// A GL_RGBA32F colour texture with its framebuffer.
struct ProbeTarget {
    GLuint texture = 0;
    GLuint framebuffer = 0;
    int width = 0;
    int height = 0;

    bool Create(int w, int h);  // all-or-nothing
    void Release();             // safe twice
    // RGBA floats, rows bottom to top: pixel (x, y) starts at 4 * (y * width + x).
    std::vector<float> Read() const;
};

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

// Compiles and links; 0 on failure with the compile or link log in *log.
GLuint LinkProgram(const std::string& vertexText, const std::string& fragmentText, std::string* log);

struct SamplerBinding {
    const char* sampler;  // uniform name; absent from the program is fine
    GLuint texture;
};

// Draws the quad with `program` into the whole target. Sampler i of `bindings` gets unit i.
// Framebuffer bindings, viewport, program, active unit and the unit bindings are restored.
void DrawProbe(const ProbeTarget& target, GLuint program, const ProbeQuad& quad,
               const std::vector<SamplerBinding>& bindings);

}  // namespace zeltest

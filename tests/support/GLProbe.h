// Small GL helpers for probing GLSL on llvmpipe: float textures with known content, programs
// linked the way the SDK links them, and one draw call that binds textures to units, draws the
// SDK's screen quad into a target (a TestTarget, read back as floats) and restores the bindings
// it touched.
//
// Every object here is created through ffglex::GLObjects, so tests can compare live counts, and
// released explicitly (Release() / DeleteTexture() / DeleteProgram()) with the context current.
#pragma once

#include <GL/glew.h>

#include <string>
#include <vector>

#include "ffgl/FFGLExtensions.h"
#include "tests/support/TestTarget.h"

namespace zeltest {

// A 2D float texture (GL_RGBA32F) from w*h RGBA values, rows bottom to top, clamp to edge.
GLuint MakeFloatTexture(int w, int h, const std::vector<float>& rgba, GLint filter = GL_NEAREST);
// One texel everywhere.
GLuint MakeConstantTexture(float r, float g, float b, float a);
void DeleteTexture(GLuint& texture);

// Compiles and links through ffglex::FFGLShader; 0 on failure (nothing left behind) with the
// compile or link log in *log. The caller deletes the program with DeleteProgram().
GLuint LinkProgram(const std::string& vertexText, const std::string& fragmentText, std::string* log);
void DeleteProgram(GLuint& program);

struct SamplerBinding {
    const char* sampler;  // uniform name; absent from the program is fine
    GLuint texture;
};

// Draws the quad with `program` into the whole target. Sampler i of `bindings` gets unit i.
// Framebuffer bindings, viewport, program, active unit and the unit bindings are restored.
void DrawProbe(const framework::RenderTarget& target, GLuint program, const ffglex::FFGLScreenQuad& quad,
               const std::vector<SamplerBinding>& bindings);

}  // namespace zeltest

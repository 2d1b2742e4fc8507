// The one place where a framework pass touches GL state.
//
// Every pass of the frame is described by a PassRecord (program, target, texture bindings and
// uniform values) and drawn by RunPass(), which performs the whole ritual through the frame's FrameGL:
// bind the target as the draw framebuffer, set the viewport to the target, clear if asked, bind the
// program, bind each texture (and its sampler object, if it names one) to its unit and point the
// sampler of that name at it, set the uniforms, draw the screen quad. What a pass binds stays bound
// for the next one (which changes only what differs); FrameGL puts the host's state back once, at
// the end of the frame call. Passes never repeat any of this themselves.
//
// A record without a target draws into the host's framebuffer at the host viewport: the main pass,
// the blit and the debris drawing.
#pragma once

#include <GL/glew.h>

#include <functional>
#include <vector>

#include "ffgl/FFGLExtensions.h"
#include "framework/gpu/FrameGL.h"
#include "framework/gpu/RenderTarget.h"

namespace framework {

struct PassTexture {
    GLuint unit;
    const char* sampler;  // sampler uniform name; ignored when the program does not use it
    GLuint texture;
    GLuint samplerObject = 0;  // read through this sampler object (CentredSampler) for the pass;
                               // 0: the texture's own filtering
};

// A sampler object that reads the texel a coordinate falls in, without filtering, clamped to the
// edge. For a texture whose every tap in a pass lands on a texel centre (a pass over a grid of the
// texture's own size, offsets in whole texels), linear filtering blends in a neighbour only at a
// weight of rounding error, yet costs a software rasteriser four reads and their blend per tap.
class CentredSampler {
public:
    bool Create();   // false: no sampler (the pass then reads with the texture's filtering)
    void Release();  // with the context current; 0 is ignored
    GLuint Name() const { return name_; }

private:
    GLuint name_ = 0;
};

struct PassUniform {
    enum class Kind { Float, Vec2, Int, IVec2 };
    const char* name;
    Kind kind;
    float x = 0.0f, y = 0.0f;
    int i = 0, j = 0;

    static PassUniform Float(const char* name, float v) { return {name, Kind::Float, v, 0.0f, 0, 0}; }
    static PassUniform Vec2(const char* name, float x, float y) { return {name, Kind::Vec2, x, y, 0, 0}; }
    static PassUniform Int(const char* name, int v) { return {name, Kind::Int, 0.0f, 0.0f, v, 0}; }
    static PassUniform IVec2(const char* name, int i, int j) { return {name, Kind::IVec2, 0.0f, 0.0f, i, j}; }
};

struct PassRecord {
    const ffglex::FFGLShader* program = nullptr;
    const RenderTarget* target = nullptr;  // nullptr: the framebuffer and viewport bound now
    bool clearFirst = false;               // clear the target to (0, 0, 0, 0) before drawing
    GLint drawWidth = 0, drawHeight = 0;   // > 0: draw into this much of the target, from its origin
    std::vector<PassTexture> textures;
    std::vector<PassUniform> uniforms;
    int instances = 0;                 // > 0: the quad drawn that many times (instanced)
    std::function<void()> beforeDraw;  // with program, textures and uniforms set
    std::function<void()> afterDraw;   // before the textures are put back
};

// False, with nothing drawn and no state changed, when the program is not linked, the quad does
// not exist, or the record names a target that does not exist (a missing target must never fall
// through to framebuffer 0, which in a host is its window).
bool RunPass(const PassRecord& pass, FrameGL& gl);

// The vertex stage every pass shares: the screen quad's vPosition (location 0) and vUV (1), passed
// on as `in vec2 uv`.
const char* PassVertexText();

}  // namespace framework

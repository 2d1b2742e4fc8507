// The GL state of one frame call, known rather than asked.
//
// Inside one frame call nothing but the plug-in touches the host's context, so what the host had
// bound is read once when the frame starts (Begin) and put back once before the call returns (End),
// and every binding in between goes through here: a binding equal to the one in place is not sent
// again, and nothing is asked of GL. On drivers that run GL on a thread of their own each query is a
// wait for that thread, so a frame asks only what restoring the host exactly needs: the viewport, the
// draw framebuffer, the program, the active texture unit and the vertex array at Begin, and the
// texture (and, where a pass binds a sampler object, the sampler) of each unit the first time the
// frame touches it. A unit the frame leaves alone costs nothing. The read framebuffer binding is never
// changed: passes bind their target as the draw framebuffer only.
//
// The knowledge lasts one frame call: between calls the host may change anything. Code that binds
// behind its back inside a frame (a scoped guard while a target is made) must put back what it found,
// which the guards do.
#pragma once

#include <GL/glew.h>

#include "ffgl/FFGLExtensions.h"

namespace framework {

class FrameGL {
public:
    static constexpr GLuint kUnits = 32;

    // Reads the host's state; `quad` is the screen quad every pass draws.
    void Begin(const ffglex::FFGLScreenQuad& quad);
    // Puts back the host's state as Begin found it, and each touched unit's texture and sampler.
    void End();

    const GLint* HostViewport() const { return hostViewport_; }
    bool CanDraw() const { return quad_ && quad_->IsReady(); }

    // The draw framebuffer; 0 is never meant (it is a host's window): BindHostFramebuffer is.
    void BindFramebuffer(GLuint framebuffer);
    void BindHostFramebuffer() { BindFramebuffer(hostDrawFramebuffer_); }
    void Viewport(GLint x, GLint y, GLint width, GLint height);
    void HostViewportBack() { Viewport(hostViewport_[0], hostViewport_[1], hostViewport_[2], hostViewport_[3]); }
    void UseProgram(GLuint program);
    void BindTexture(GLuint unit, GLuint texture);
    // A sampler object for the unit; 0: the unit reads through the sampler the host left on it.
    void BindSampler(GLuint unit, GLuint sampler);
    // The screen quad, `instances` times when above 0.
    void DrawQuad(int instances = 0);
    // Clears the bound draw framebuffer to the colour; the host's clear colour comes back at End.
    void Clear(float r, float g, float b, float a);

private:
    struct Unit {
        bool textureRead = false;  // hostTexture holds the host's binding
        bool samplerRead = false;  // hostSampler holds the host's binding
        GLuint hostTexture = 0, texture = 0;
        GLuint hostSampler = 0, sampler = 0;
    };
    void SelectUnit(GLuint unit);

    const ffglex::FFGLScreenQuad* quad_ = nullptr;
    GLint hostViewport_[4] = {0, 0, 0, 0};
    GLint viewport_[4] = {0, 0, 0, 0};
    GLuint hostDrawFramebuffer_ = 0, drawFramebuffer_ = 0;
    GLuint hostProgram_ = 0, program_ = 0;
    GLuint hostActiveUnit_ = 0, activeUnit_ = 0;
    GLuint hostVertexArray_ = 0, vertexArray_ = 0;
    bool clearColourRead_ = false;
    GLfloat hostClearColour_[4] = {0, 0, 0, 0};
    GLfloat clearColour_[4] = {0, 0, 0, 0};
    Unit units_[kUnits];
};

}  // namespace framework

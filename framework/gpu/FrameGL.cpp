#include "framework/gpu/FrameGL.h"

#include <algorithm>
#include <cassert>

namespace framework {

namespace {

GLuint GetName(GLenum pname) {
    GLint v = 0;
    glGetIntegerv(pname, &v);
    return static_cast<GLuint>(v);
}

}  // namespace

void FrameGL::Begin(const ffglex::FFGLScreenQuad& quad) {
    *this = FrameGL{};
    quad_ = &quad;
    glGetIntegerv(GL_VIEWPORT, hostViewport_);
    std::copy(hostViewport_, hostViewport_ + 4, viewport_);
    hostDrawFramebuffer_ = drawFramebuffer_ = GetName(GL_DRAW_FRAMEBUFFER_BINDING);
    hostProgram_ = program_ = GetName(GL_CURRENT_PROGRAM);
    hostActiveUnit_ = activeUnit_ = GetName(GL_ACTIVE_TEXTURE) - GL_TEXTURE0;
    hostVertexArray_ = vertexArray_ = GetName(GL_VERTEX_ARRAY_BINDING);
}

void FrameGL::End() {
    for (GLuint k = 0; k < kUnits; ++k) {
        Unit& u = units_[k];
        if (u.samplerRead && u.sampler != u.hostSampler) glBindSampler(k, u.hostSampler);
        if (u.textureRead && u.texture != u.hostTexture) {
            SelectUnit(k);
            glBindTexture(GL_TEXTURE_2D, u.hostTexture);
        }
    }
    SelectUnit(hostActiveUnit_);
    UseProgram(hostProgram_);
    BindFramebuffer(hostDrawFramebuffer_);
    HostViewportBack();
    if (vertexArray_ != hostVertexArray_) glBindVertexArray(hostVertexArray_);
    if (clearColourRead_ && !std::equal(clearColour_, clearColour_ + 4, hostClearColour_))
        glClearColor(hostClearColour_[0], hostClearColour_[1], hostClearColour_[2], hostClearColour_[3]);
    quad_ = nullptr;
}

void FrameGL::BindFramebuffer(GLuint framebuffer) {
    if (framebuffer == drawFramebuffer_) return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    drawFramebuffer_ = framebuffer;
}

void FrameGL::Viewport(GLint x, GLint y, GLint width, GLint height) {
    const GLint v[4] = {x, y, width, height};
    if (std::equal(v, v + 4, viewport_)) return;
    glViewport(x, y, width, height);
    std::copy(v, v + 4, viewport_);
}

void FrameGL::UseProgram(GLuint program) {
    if (program == program_) return;
    glUseProgram(program);
    program_ = program;
}

void FrameGL::SelectUnit(GLuint unit) {
    if (unit == activeUnit_) return;
    glActiveTexture(GL_TEXTURE0 + unit);
    activeUnit_ = unit;
}

void FrameGL::BindTexture(GLuint unit, GLuint texture) {
    assert(unit < kUnits && "a pass binds units 0..31");
    Unit& u = units_[unit];
    if (u.textureRead && u.texture == texture) return;
    SelectUnit(unit);
    if (!u.textureRead) {
        u.hostTexture = u.texture = GetName(GL_TEXTURE_BINDING_2D);
        u.textureRead = true;
        if (u.texture == texture) return;
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    u.texture = texture;
}

void FrameGL::BindSampler(GLuint unit, GLuint sampler) {
    assert(unit < kUnits && "a pass binds units 0..31");
    Unit& u = units_[unit];
    if (!u.samplerRead) {
        // Nothing to read or change while the unit keeps the host's sampler.
        if (sampler == 0) return;
        SelectUnit(unit);
        u.hostSampler = u.sampler = GetName(GL_SAMPLER_BINDING);
        u.samplerRead = true;
    }
    const GLuint wanted = sampler != 0 ? sampler : u.hostSampler;
    if (wanted == u.sampler) return;
    glBindSampler(unit, wanted);
    u.sampler = wanted;
}

void FrameGL::DrawQuad(int instances) {
    assert(quad_ && quad_->IsReady() && "a frame draws its quad between Begin and End");
    if (vertexArray_ != quad_->VertexArray()) {
        glBindVertexArray(quad_->VertexArray());
        vertexArray_ = quad_->VertexArray();
    }
    if (instances > 0)
        glDrawArraysInstanced(GL_TRIANGLES, 0, 6, instances);
    else
        glDrawArrays(GL_TRIANGLES, 0, 6);
}

void FrameGL::Clear(float r, float g, float b, float a) {
    const GLfloat c[4] = {r, g, b, a};
    if (!clearColourRead_) {
        glGetFloatv(GL_COLOR_CLEAR_VALUE, hostClearColour_);
        std::copy(hostClearColour_, hostClearColour_ + 4, clearColour_);
        clearColourRead_ = true;
    }
    if (!std::equal(c, c + 4, clearColour_)) {
        glClearColor(r, g, b, a);
        std::copy(c, c + 4, clearColour_);
    }
    glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace framework

#include "framework/gpu/RenderTarget.h"

#include <cassert>
#include <utility>

#include "ffgl/FFGLExtensions.h"

namespace framework {

using ffglex::GLObjects::DeleteFramebuffer;
using ffglex::GLObjects::DeleteTexture;

RenderTarget::RenderTarget(RenderTarget&& other) noexcept
    : texture(std::exchange(other.texture, 0u)),
      framebuffer(std::exchange(other.framebuffer, 0u)),
      width(std::exchange(other.width, 0)),
      height(std::exchange(other.height, 0)),
      internalFormat(std::exchange(other.internalFormat, 0u)) {}

RenderTarget& RenderTarget::operator=(RenderTarget&& other) noexcept {
    if (this != &other) {
        assert(!Exists() && texture == 0 && "release a render target before assigning over it");
        texture = std::exchange(other.texture, 0u);
        framebuffer = std::exchange(other.framebuffer, 0u);
        width = std::exchange(other.width, 0);
        height = std::exchange(other.height, 0);
        internalFormat = std::exchange(other.internalFormat, 0u);
    }
    return *this;
}

bool RenderTarget::Create(int w, int h, GLenum format) {
    Release();
    GLenum type = 0;
    switch (format) {
        case GL_R8:
        case GL_RG8:
        case GL_RGBA8:
            type = GL_UNSIGNED_BYTE;
            break;
        case GL_RGBA16F:
        case GL_RGBA32F:
            type = GL_FLOAT;
            break;
        default:
            return false;
    }
    // Out-of-range sizes would only raise a GL error in the host's context and leave an
    // incomplete framebuffer; refuse them up front.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (w <= 0 || h <= 0 || w > maxSize || h > maxSize) return false;

    texture = ffglex::GLObjects::GenTexture();
    framebuffer = ffglex::GLObjects::GenFramebuffer();
    if (texture == 0 || framebuffer == 0) {
        Release();
        return false;
    }
    {
        ffglex::Scoped2DTextureBinding bind(texture);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), w, h, 0, GL_RGBA, type, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    GLenum status = 0;
    {
        ffglex::ScopedFBOBinding bind(framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    }
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        Release();
        return false;
    }
    width = w;
    height = h;
    internalFormat = format;
    return true;
}

void RenderTarget::Release() {
    DeleteFramebuffer(framebuffer);
    DeleteTexture(texture);
    width = 0;
    height = 0;
    internalFormat = 0;
}

void ClearTarget(const RenderTarget& target, float r, float g, float b, float a) {
    if (!target.Exists()) return;
    GLfloat previous[4] = {0, 0, 0, 0};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
    {
        ffglex::ScopedFBOBinding bind(target.framebuffer);
        glClearColor(r, g, b, a);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glClearColor(previous[0], previous[1], previous[2], previous[3]);
}

bool MultiTarget::Create(const RenderTarget* const* targets, int count) {
    Release();
    for (int k = 0; k < count; ++k) {
        const RenderTarget& t = *targets[k];
        if (!t.Exists() || t.width != targets[0]->width || t.height != targets[0]->height) return false;
    }
    GLuint fbo = ffglex::GLObjects::GenFramebuffer();
    if (fbo == 0) return false;
    GLenum status = 0;
    {
        ffglex::ScopedFBOBinding bind(fbo);
        GLenum buffers[kMaxOutputs] = {};
        for (int k = 0; k < count; ++k) {
            buffers[k] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(k);
            glFramebufferTexture2D(GL_FRAMEBUFFER, buffers[k], GL_TEXTURE_2D, targets[k]->texture, 0);
        }
        // The draw-buffer list belongs to the framebuffer object: set once, kept with it.
        glDrawBuffers(count, buffers);
        status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    }
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        DeleteFramebuffer(fbo);
        return false;
    }
    view_.framebuffer = fbo;
    view_.texture = targets[0]->texture;
    view_.width = targets[0]->width;
    view_.height = targets[0]->height;
    view_.internalFormat = targets[0]->internalFormat;
    outputs_ = count;
    return true;
}

void MultiTarget::Release() {
    DeleteFramebuffer(view_.framebuffer);
    view_.texture = 0;  // borrowed
    view_.width = 0;
    view_.height = 0;
    view_.internalFormat = 0;
    outputs_ = 0;
}

bool DepthBuffer::Create(int w, int h) {
    Release();
    texture_ = ffglex::GLObjects::GenTexture();
    if (texture_ == 0) return false;
    ffglex::Scoped2DTextureBinding bind(texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, w, h, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return true;
}

void DepthBuffer::Release() { ffglex::GLObjects::DeleteTexture(texture_); }

bool DepthBuffer::AttachTo(GLuint framebuffer) const {
    ffglex::ScopedFBOBinding bind(framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture_, 0);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void DepthBuffer::BeginFill() {
    // Cleared to 1, the fill's fragments (depth 0.5: the screen quad lies at z = 0) pass LESS and
    // store 0.5; the pass's own fragments, at the same depth, then fail LESS exactly there.
    const GLfloat far = 1.0f;
    glClearBufferfv(GL_DEPTH, 0, &far);
    glEnable(GL_DEPTH_TEST);
}

void DepthBuffer::EndSkip() { glDisable(GL_DEPTH_TEST); }

bool TargetPair::Create(int w, int h, GLenum format) {
    if (targets[0].Create(w, h, format) && targets[1].Create(w, h, format)) return true;
    Release();
    return false;
}

void TargetPair::Release() {
    targets[0].Release();
    targets[1].Release();
}

}  // namespace framework

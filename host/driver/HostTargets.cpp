#include "host/driver/HostTargets.h"

#include <GL/glew.h>

#include <cstring>
#include <vector>

namespace zelhost {

int NextPowerOfTwo(int n) {
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

bool HostFramebuffer::Create(int width, int height, std::string* error, unsigned internalFormat) {
    Release();
    GLuint tex = 0, fbo = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    texture_ = tex;
    fbo_ = fbo;
    width_ = width;
    height_ = height;
    if (status != GL_FRAMEBUFFER_COMPLETE || glGetError() != GL_NO_ERROR) {
        if (error)
            *error = "cannot create a " + std::to_string(width) + "x" + std::to_string(height) +
                     (internalFormat == GL_RGBA8 ? " RGBA8" : " float") + " framebuffer";
        Release();
        return false;
    }
    return true;
}

void HostFramebuffer::Release() {
    if (fbo_) {
        GLuint f = fbo_;
        glDeleteFramebuffers(1, &f);
    }
    if (texture_) {
        GLuint t = texture_;
        glDeleteTextures(1, &t);
    }
    fbo_ = texture_ = 0;
    width_ = height_ = 0;
}

void HostFramebuffer::BindAndClear() {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width_, height_);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void HostFramebuffer::Unbind() { glBindFramebuffer(GL_FRAMEBUFFER, 0); }

Image HostFramebuffer::Read() const {
    Image out(width_, height_);
    if (!fbo_) return out;
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    FlipRows(out);
    return out;
}

std::vector<float> HostFramebuffer::ReadFloat() const {
    std::vector<float> out(static_cast<std::size_t>(width_) * height_ * 4, 0.0f);
    if (!fbo_) return out;
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_FLOAT, out.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return out;
}

bool InputTexture::Upload(const Image& image, std::string* error) {
    if (image.Empty()) {
        if (error) *error = "empty input image";
        return false;
    }
    const auto w = static_cast<FFUInt32>(image.width), h = static_cast<FFUInt32>(image.height);
    const FFUInt32 hw = pad_ ? static_cast<FFUInt32>(NextPowerOfTwo(image.width)) : w;
    const FFUInt32 hh = pad_ ? static_cast<FFUInt32>(NextPowerOfTwo(image.height)) : h;
    const bool realloc = record_.Handle == 0 || record_.HardwareWidth != hw || record_.HardwareHeight != hh;
    // GL rows run bottom-up: upload a flipped copy so that uv (0,0) is the image's lower left.
    Image flipped = image;
    FlipRows(flipped);
    GLuint tex = record_.Handle;
    if (realloc) {
        Release();
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        // Zeroed storage so the padding outside the used part is transparent, not garbage.
        std::vector<std::uint8_t> zeros(static_cast<std::size_t>(hw) * hh * 4, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(hw), static_cast<GLsizei>(hh), 0,
                     GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
        glBindTexture(GL_TEXTURE_2D, tex);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA,
                    GL_UNSIGNED_BYTE, flipped.rgba.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    record_ = FFGLTexture{w, h, hw, hh, tex};
    if (glGetError() != GL_NO_ERROR) {
        if (error)
            *error = "cannot upload a " + std::to_string(w) + "x" + std::to_string(h) + " input texture";
        Release();
        return false;
    }
    return true;
}

void InputTexture::Release() {
    if (record_.Handle) {
        GLuint t = record_.Handle;
        glDeleteTextures(1, &t);
    }
    record_ = FFGLTexture{0, 0, 0, 0, 0};
}

}  // namespace zelhost

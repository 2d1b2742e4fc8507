// The GL objects a host owns: the framebuffer it hands a plug-in as "host FBO" and the input
// texture it feeds it. Both need the host's GL context current for every call, release
// explicitly (safe twice) and delete nothing in their destructors. Between calls the bindings
// they touch are put back to 0, the default state a plug-in is entitled to.
#pragma once

#include <string>
#include <vector>

#include "ffgl/FFGL.h"
#include "host/media/Image.h"

namespace zelhost {

// An RGBA8 colour texture in a framebuffer object, the size of the output.
class HostFramebuffer {
public:
    // RGBA8 by default (what hosts mostly hand over); a float format (GL_RGBA32F) lets a checker
    // see values an 8-bit target would clamp away: NaN, infinities, negatives, above 1.
    bool Create(int width, int height, std::string* error = nullptr,
                unsigned internalFormat = 0x8058 /*GL_RGBA8*/);
    void Release();
    // Binds it as the draw and read framebuffer, sets the viewport to the full size, clears to
    // transparent black (what a host's empty layer is).
    void BindAndClear();
    void Unbind();
    // The colour texture as premultiplied RGBA8, rows top-down.
    Image Read() const;
    // The colour texture as floats, 4 per pixel, rows bottom-up (GL order).
    std::vector<float> ReadFloat() const;
    FFUInt32 Fbo() const { return fbo_; }
    FFUInt32 Texture() const { return texture_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    FFUInt32 fbo_ = 0;
    FFUInt32 texture_ = 0;
    int width_ = 0, height_ = 0;
};

// The input frame as a GL_TEXTURE_2D, bottom-up. With hardware padding the image occupies the
// lower-left corner of a power-of-two texture (the rest transparent), as old hosts and capture
// cards hand frames over, so a plug-in must honour Width/HardwareWidth.
class InputTexture {
public:
    explicit InputTexture(bool hardwarePadding = false) : pad_(hardwarePadding) {}
    // Reallocates when the image size changes.
    bool Upload(const Image& image, std::string* error = nullptr);
    void Release();
    const FFGLTexture& Record() const { return record_; }
    bool Valid() const { return record_.Handle != 0; }

private:
    bool pad_;
    FFGLTexture record_{0, 0, 0, 0, 0};
};

// The power of two at or above n (n >= 1).
int NextPowerOfTwo(int n);

}  // namespace zelhost

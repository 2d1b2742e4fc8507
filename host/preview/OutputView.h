// Draws the plug-in's output texture (premultiplied, bottom-up) into a rectangle of the window's
// default framebuffer, over a black or checkerboard backdrop, the way a host composites a layer.
// At 1:1 it samples with nearest filtering, so every window pixel is exactly the output pixel
// (over black); scaled, it filters linearly.
#pragma once

namespace zelhost {

struct ViewRect {
    int x = 0, y = 0;  // top-left, window pixels (top-down)
    int width = 0, height = 0;
};

// The largest rectangle of the output's aspect that fits the area, centred (letterboxed). With
// exact, the scale is 1 whenever the output fits at all.
ViewRect Letterbox(int areaX, int areaY, int areaWidth, int areaHeight, int outWidth, int outHeight, bool exact);

class OutputView {
public:
    OutputView() = default;
    ~OutputView() = default;  // Release() with the context current
    bool Create();
    void Release();
    // texture 0 draws the backdrop only. framebufferHeight turns the top-down rect into GL's
    // bottom-up viewport.
    void Draw(unsigned texture, int texWidth, int texHeight, const ViewRect& rect, int framebufferHeight,
              bool checker);

private:
    unsigned program_ = 0, vao_ = 0, sampler_ = 0;
    int locChecker_ = -1, locRect_ = -1, locHasTexture_ = -1;
};

}  // namespace zelhost

// The preview's window: GLFW, an OpenGL 4.1 core context (current on the calling thread, GL entry
// points loaded), and Dear ImGui on top of it (GLFW and OpenGL 3 backends).
#pragma once

#include <string>

#include "host/media/Image.h"

struct GLFWwindow;

namespace zelhost {

// The client size of a window that asks for want but must fit into a work area of `area`
// (frame: what the window's decorations add each way): each side shrunk to fit, but not below
// minWidth x 1 where the area has room for that.
struct WindowSize {
    int width = 0, height = 0;
};
WindowSize FitWindow(WindowSize want, WindowSize area, WindowSize frame, int minWidth);

class PreviewWindow {
public:
    PreviewWindow() = default;
    ~PreviewWindow();  // Destroy()
    PreviewWindow(const PreviewWindow&) = delete;
    PreviewWindow& operator=(const PreviewWindow&) = delete;

    // False with Error() when there is no display or no 4.1 core context can be made. The window
    // asks for width x height but never grows past the primary screen's work area (its frame
    // included), nor shrinks below minWidth where the screen has room for that.
    bool Create(int width, int height, const std::string& title, bool vsync, int minWidth = 0);
    void Destroy();
    const std::string& Error() const { return error_; }
    GLFWwindow* Handle() const { return window_; }

    bool ShouldClose() const;
    void RequestClose();
    void PollEvents();
    // Starts an ImGui frame; the caller builds its windows, then EndFrame() renders them and
    // Present() swaps.
    void BeginFrame();
    void EndFrame();
    void Present();
    void FramebufferSize(int& width, int& height) const;
    void ToggleFullScreen();
    bool FullScreen() const { return fullScreen_; }

    // The back buffer as drawn so far (before Present): RGBA8, top-down, alpha forced to 255.
    Image ReadBackBuffer() const;
    std::string Renderer() const;

private:
    GLFWwindow* window_ = nullptr;
    bool imgui_ = false;
    bool fullScreen_ = false;
    int windowedX_ = 0, windowedY_ = 0, windowedW_ = 0, windowedH_ = 0;
    std::string error_;
};

}  // namespace zelhost

// The Windows counterpart of EglContext: an OpenGL 4.1 core context through WGL, on a hidden
// window of its own (WGL needs a device context with a pixel format even when nothing is ever
// shown; everything draws into framebuffer objects). Same interface, so RenderSession and the
// test programs run unchanged on both systems.
#pragma once

#include <string>

namespace zelhost {

class WglContext {
public:
    WglContext() = default;
    ~WglContext();
    WglContext(const WglContext&) = delete;
    WglContext& operator=(const WglContext&) = delete;

    // Hidden window, a legacy context to reach wglCreateContextAttribsARB, then the core context
    // made current and GL entry points loaded (GLEW). False with Error() naming the failed step.
    bool Create(int major = 4, int minor = 1);
    bool MakeCurrent();
    void Destroy();  // safe to call twice
    bool IsCurrent() const;
    const std::string& Error() const { return error_; }
    std::string Renderer() const;

    void* Handle() const { return context_; }

private:
    void* window_ = nullptr;   // HWND
    void* dc_ = nullptr;       // HDC
    void* context_ = nullptr;  // HGLRC
    std::string error_;
};

// glewInit() with the context current; false with a message when the core entry points are missing.
bool LoadGLEntryPoints(std::string* error = nullptr);

}  // namespace zelhost

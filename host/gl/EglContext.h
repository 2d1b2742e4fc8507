// A headless OpenGL context: EGL on the surfaceless platform (Mesa's llvmpipe on machines without
// a GPU), core profile 4.1 or newer, made current on the calling thread with no default
// framebuffer. Everything draws into framebuffer objects.
#pragma once

#include <string>

namespace zelhost {

class EglContext {
public:
    EglContext() = default;
    ~EglContext();
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    // Creates the display and a context and makes it current; loads GL entry points (GLEW) once.
    // On failure returns false and Error() says which step failed.
    bool Create(int major = 4, int minor = 1);
    bool MakeCurrent();
    void Destroy();  // safe to call twice
    bool IsCurrent() const;
    const std::string& Error() const { return error_; }
    std::string Renderer() const;  // GL_RENDERER / GL_VERSION, for messages

    void* Handle() const { return context_; }

private:
    void* display_ = nullptr;
    void* context_ = nullptr;
    std::string error_;
};

// GLEW under EGL: glewInit() answers GLEW_ERROR_NO_GLX_DISPLAY when no X display exists, after the
// core entry points were loaded. That answer counts as loaded when the core functions are there.
bool LoadGLEntryPoints(std::string* error = nullptr);

}  // namespace zelhost

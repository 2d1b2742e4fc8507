#include "host/gl/EglContext.h"

#include <GL/glew.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

namespace zelhost {

bool LoadGLEntryPoints(std::string* error) {
    glewExperimental = GL_TRUE;
    const GLenum r = glewInit();
    const bool coreLoaded = glCreateProgram != nullptr && glGenFramebuffers != nullptr &&
                            glGenVertexArrays != nullptr && glBlitFramebuffer != nullptr;
#ifdef GLEW_ERROR_NO_GLX_DISPLAY
    if (r == GLEW_ERROR_NO_GLX_DISPLAY && coreLoaded) return true;
#endif
    if (r == GLEW_OK && coreLoaded) return true;
    if (error) {
        *error = std::string("GLEW could not load the OpenGL entry points: ") +
                 reinterpret_cast<const char*>(glewGetErrorString(r));
    }
    return false;
}

namespace {
std::string EglErrorText(const char* step) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04X)", step, static_cast<unsigned>(eglGetError()));
    return buf;
}
}  // namespace

EglContext::~EglContext() { Destroy(); }

bool EglContext::Create(int major, int minor) {
    Destroy();
    EGLDisplay dpy = EGL_NO_DISPLAY;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay) dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (dpy == EGL_NO_DISPLAY) dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (dpy == EGL_NO_DISPLAY) {
        error_ = EglErrorText("eglGetPlatformDisplayEXT(surfaceless)");
        return false;
    }
    EGLint vmaj = 0, vmin = 0;
    if (!eglInitialize(dpy, &vmaj, &vmin)) {
        error_ = EglErrorText("eglInitialize");
        return false;
    }
    display_ = dpy;
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error_ = EglErrorText("eglBindAPI(OpenGL)");
        Destroy();
        return false;
    }
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint numConfigs = 0;
    // A surfaceless context needs no config when EGL_KHR_no_config_context exists; fall back to one.
    const char* exts = eglQueryString(dpy, EGL_EXTENSIONS);
    const bool noConfig = exts && std::strstr(exts, "EGL_KHR_no_config_context");
    if (!noConfig) {
        if (!eglChooseConfig(dpy, configAttribs, &config, 1, &numConfigs) || numConfigs < 1) {
            error_ = EglErrorText("eglChooseConfig");
            Destroy();
            return false;
        }
    }
    const EGLint ctxAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, major, EGL_CONTEXT_MINOR_VERSION, minor,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext ctx = eglCreateContext(dpy, noConfig ? EGL_NO_CONFIG_KHR : config, EGL_NO_CONTEXT, ctxAttribs);
    if (ctx == EGL_NO_CONTEXT) {
        error_ = EglErrorText("eglCreateContext(OpenGL core)");
        Destroy();
        return false;
    }
    context_ = ctx;
    if (!MakeCurrent()) {
        Destroy();
        return false;
    }
    if (!LoadGLEntryPoints(&error_)) {
        Destroy();
        return false;
    }
    GLint gotMajor = 0, gotMinor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &gotMajor);
    glGetIntegerv(GL_MINOR_VERSION, &gotMinor);
    if (gotMajor * 10 + gotMinor < major * 10 + minor) {
        error_ = "the GL context is version " + std::to_string(gotMajor) + "." + std::to_string(gotMinor) +
                 ", older than the requested " + std::to_string(major) + "." + std::to_string(minor);
        Destroy();
        return false;
    }
    return true;
}

bool EglContext::MakeCurrent() {
    if (!display_ || !context_) {
        error_ = "no EGL context to make current";
        return false;
    }
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
        error_ = EglErrorText("eglMakeCurrent(surfaceless)");
        return false;
    }
    return true;
}

bool EglContext::IsCurrent() const { return context_ && eglGetCurrentContext() == context_; }

std::string EglContext::Renderer() const {
    if (!IsCurrent()) return "(no current context)";
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return std::string(r ? r : "?") + " / " + (v ? v : "?");
}

void EglContext::Destroy() {
    if (display_) {
        if (context_) {
            if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display_, context_);
        }
        // The display is shared by every context in the process (EGL returns the same handle);
        // terminating it would pull other contexts' resources away, so it is left initialised.
    }
    context_ = nullptr;
    display_ = nullptr;
}

}  // namespace zelhost

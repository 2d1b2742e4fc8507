#ifdef _WIN32

#include "host/gl/WglContext.h"

#include <GL/glew.h>
#include <windows.h>

#include <cstdio>

namespace zelhost {
namespace {

// WGL_ARB_create_context and WGL_ARB_create_context_profile, the few names we need.
constexpr int kWglContextMajorVersion = 0x2091;
constexpr int kWglContextMinorVersion = 0x2092;
constexpr int kWglContextProfileMask = 0x9126;
constexpr int kWglContextCoreProfileBit = 0x0001;
using CreateContextAttribsFn = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

const wchar_t kWindowClass[] = L"ZelHostGLWindow";

std::string LastErrorText(const char* step) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s failed (Windows error %lu)", step, GetLastError());
    return buf;
}

bool RegisterWindowClass() {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.style = CS_OWNDC;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kWindowClass;
        return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

}  // namespace

bool LoadGLEntryPoints(std::string* error) {
    glewExperimental = GL_TRUE;
    const GLenum r = glewInit();
    const bool coreLoaded = glCreateProgram != nullptr && glGenFramebuffers != nullptr &&
                            glGenVertexArrays != nullptr && glBlitFramebuffer != nullptr;
    if (r == GLEW_OK && coreLoaded) return true;
    if (error) {
        *error = std::string("GLEW could not load the OpenGL entry points: ") +
                 reinterpret_cast<const char*>(glewGetErrorString(r));
    }
    return false;
}

WglContext::~WglContext() { Destroy(); }

bool WglContext::Create(int major, int minor) {
    Destroy();
    if (!RegisterWindowClass()) {
        error_ = LastErrorText("RegisterClassW");
        return false;
    }
    HWND wnd = CreateWindowExW(0, kWindowClass, L"zel host", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!wnd) {
        error_ = LastErrorText("CreateWindowExW");
        return false;
    }
    window_ = wnd;
    HDC dc = GetDC(wnd);
    dc_ = dc;
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cAlphaBits = 8;
    pfd.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(dc, &pfd);
    if (format == 0 || !SetPixelFormat(dc, format, &pfd)) {
        error_ = LastErrorText("ChoosePixelFormat/SetPixelFormat");
        Destroy();
        return false;
    }
    // A legacy context exists only to ask for the function that makes a core one.
    HGLRC legacy = wglCreateContext(dc);
    if (!legacy || !wglMakeCurrent(dc, legacy)) {
        error_ = LastErrorText("wglCreateContext (legacy)");
        if (legacy) wglDeleteContext(legacy);
        Destroy();
        return false;
    }
    auto createAttribs = reinterpret_cast<CreateContextAttribsFn>(
        reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
    HGLRC core = nullptr;
    if (createAttribs) {
        const int attribs[] = {
            kWglContextMajorVersion,   major, kWglContextMinorVersion, minor, kWglContextProfileMask,
            kWglContextCoreProfileBit, 0};
        core = createAttribs(dc, nullptr, attribs);
    }
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    if (!core) {
        error_ = createAttribs ? LastErrorText("wglCreateContextAttribsARB(core)")
                               : "the driver has no wglCreateContextAttribsARB";
        Destroy();
        return false;
    }
    context_ = core;
    if (!MakeCurrent() || !LoadGLEntryPoints(&error_)) {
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

bool WglContext::MakeCurrent() {
    if (!dc_ || !context_) {
        error_ = "no WGL context to make current";
        return false;
    }
    if (!wglMakeCurrent(static_cast<HDC>(dc_), static_cast<HGLRC>(context_))) {
        error_ = LastErrorText("wglMakeCurrent");
        return false;
    }
    return true;
}

bool WglContext::IsCurrent() const {
    return context_ && wglGetCurrentContext() == static_cast<HGLRC>(context_);
}

std::string WglContext::Renderer() const {
    if (!IsCurrent()) return "(no current context)";
    const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return std::string(r ? r : "?") + " / " + (v ? v : "?");
}

void WglContext::Destroy() {
    if (context_) {
        if (wglGetCurrentContext() == static_cast<HGLRC>(context_)) wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(static_cast<HGLRC>(context_));
    }
    if (dc_ && window_) ReleaseDC(static_cast<HWND>(window_), static_cast<HDC>(dc_));
    if (window_) DestroyWindow(static_cast<HWND>(window_));
    context_ = nullptr;
    dc_ = nullptr;
    window_ = nullptr;
}

}  // namespace zelhost

#endif  // _WIN32

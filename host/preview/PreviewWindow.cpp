#include "host/preview/PreviewWindow.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>

#include <GL/glew.h>
// GLEW's header comes first; GLFW must not pull in another GL header.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include "host/gl/EglContext.h"

namespace zelhost {

namespace {
std::string g_glfwError;

// GLX loads the GL driver when the first context is made and unloads it when GLFW closes the
// display. Whatever the driver keeps for itself is then attributed to a module that no longer
// exists, and a leak checker at exit can neither name nor tell it from ours. One more reference
// to each driver-stack library keeps them mapped until the process ends, as they would be in a
// host that never closes its display.
int PinDriverModule(dl_phdr_info* info, std::size_t, void*) {
    const char* name = info->dlpi_name;
    if (!name || !*name) return 0;
    const std::string path(name);
    if (path.find("_dri.so") != std::string::npos || path.find("libGLX_mesa") != std::string::npos ||
        path.find("libLLVM") != std::string::npos || path.find("libglapi") != std::string::npos)
        ::dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    return 0;
}

void OnGlfwError(int code, const char* text) {
    g_glfwError = "GLFW error " + std::to_string(code) + ": " + (text ? text : "");
}
}  // namespace

WindowSize FitWindow(WindowSize want, WindowSize area, WindowSize frame, int minWidth) {
    WindowSize fit = want;
    if (area.width <= 0 || area.height <= 0) return fit;  // nothing known of the screen
    const int roomW = std::max(1, area.width - frame.width), roomH = std::max(1, area.height - frame.height);
    fit.width = std::min(want.width, std::max(roomW, std::min(minWidth, want.width)));
    fit.height = std::min(want.height, roomH);
    fit.width = std::max(fit.width, 1);
    fit.height = std::max(fit.height, 1);
    return fit;
}

PreviewWindow::~PreviewWindow() { Destroy(); }

bool PreviewWindow::Create(int width, int height, const std::string& title, bool vsync, int minWidth) {
    glfwSetErrorCallback(&OnGlfwError);
    if (!glfwInit()) {
        error_ = "cannot open a window (is there a display? DISPLAY=" +
                 std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") + "): " + g_glfwError;
        return false;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_FALSE);
    // Made hidden at the asked size, then fitted to the screen's work area once the window
    // manager has told its frame, then shown: a window larger than the screen would put the
    // panel on its right out of reach.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    WindowSize area;
    int areaX = 0, areaY = 0;
    if (GLFWmonitor* monitor = glfwGetPrimaryMonitor())
        glfwGetMonitorWorkarea(monitor, &areaX, &areaY, &area.width, &area.height);
    const WindowSize first = FitWindow({width, height}, area, {}, minWidth);
    window_ = glfwCreateWindow(first.width, first.height, title.c_str(), nullptr, nullptr);
    if (!window_) {
        error_ = "cannot create an OpenGL 4.1 core window: " + g_glfwError;
        glfwTerminate();
        return false;
    }
    int left = 0, top = 0, right = 0, bottom = 0;
    glfwGetWindowFrameSize(window_, &left, &top, &right, &bottom);
    const WindowSize fit = FitWindow({width, height}, area, {left + right, top + bottom}, minWidth);
    if (fit.width != first.width || fit.height != first.height) glfwSetWindowSize(window_, fit.width, fit.height);
    if (area.width > 0) glfwSetWindowPos(window_, areaX + left, areaY + top);
    glfwShowWindow(window_);
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(vsync ? 1 : 0);
    dl_iterate_phdr(&PinDriverModule, nullptr);
    std::string err;
    if (!LoadGLEntryPoints(&err)) {
        error_ = err;
        Destroy();
        return false;
    }
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no imgui.ini dropped into the working folder
    ImGui::StyleColorsDark();
    ImGui_ImplGlfw_InitForOpenGL(window_, true);
    ImGui_ImplOpenGL3_Init("#version 410 core");
    imgui_ = true;
    return true;
}

void PreviewWindow::Destroy() {
    if (imgui_) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
        imgui_ = false;
    }
    if (window_) {
        glfwDestroyWindow(window_);
        window_ = nullptr;
        glfwTerminate();
    }
}

bool PreviewWindow::ShouldClose() const { return !window_ || glfwWindowShouldClose(window_); }
void PreviewWindow::RequestClose() {
    if (window_) glfwSetWindowShouldClose(window_, GLFW_TRUE);
}
void PreviewWindow::PollEvents() { glfwPollEvents(); }

void PreviewWindow::BeginFrame() {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
}

void PreviewWindow::EndFrame() {
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void PreviewWindow::Present() { glfwSwapBuffers(window_); }

void PreviewWindow::FramebufferSize(int& width, int& height) const {
    glfwGetFramebufferSize(window_, &width, &height);
}

void PreviewWindow::ToggleFullScreen() {
    if (!window_) return;
    if (!fullScreen_) {
        GLFWmonitor* monitor = glfwGetPrimaryMonitor();
        const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
        if (!mode) return;
        glfwGetWindowPos(window_, &windowedX_, &windowedY_);
        glfwGetWindowSize(window_, &windowedW_, &windowedH_);
        glfwSetWindowMonitor(window_, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
        fullScreen_ = true;
    } else {
        glfwSetWindowMonitor(window_, nullptr, windowedX_, windowedY_, windowedW_, windowedH_, 0);
        fullScreen_ = false;
    }
}

Image PreviewWindow::ReadBackBuffer() const {
    int w = 0, h = 0;
    FramebufferSize(w, h);
    Image out(w, h);
    if (w <= 0 || h <= 0) return out;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    FlipRows(out);
    for (std::size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
    return out;
}

std::string PreviewWindow::Renderer() const {
    const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const auto* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return std::string(r ? r : "?") + ", " + (v ? v : "?");
}

}  // namespace zelhost

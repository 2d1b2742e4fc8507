#include "host/preview/PreviewApp.h"

#include <GL/glew.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_stdlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/driver/Preset.h"
#include "host/media/InputSource.h"
#include "host/media/StreamSource.h"
#include "host/preview/LivePlugin.h"
#include "host/preview/OutputView.h"
#include "host/preview/Panel.h"
#include "host/preview/PreviewWindow.h"
#include "host/preview/Script.h"

namespace zelhost {

namespace {

constexpr int kPanelWidth = 440;
// How long wait-reload waits for the file to change before the script fails.
constexpr double kReloadWaitSeconds = 120.0;

// Ctrl-C or a kill ends the loop like Esc, so the plug-in is deinstantiated and unloaded in order.
volatile sig_atomic_t g_stop = 0;
void OnStopSignal(int) { g_stop = 1; }

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The plug-in prints its pass-time line on stderr. Route fd 2 through a pipe, pass every byte on
// to the real stderr, and keep the last "passes ms:" line for the overlay.
class StderrTap {
public:
    ~StderrTap() { Stop(); }
    bool Start() {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        saved_ = ::dup(2);
        if (saved_ < 0 || ::dup2(fds[1], 2) < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return false;
        }
        ::close(fds[1]);
        read_ = fds[0];
        thread_ = std::thread([this] { Pump(); });
        return true;
    }
    void Stop() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);  // closes the pipe's last write end: the pump sees its end
        if (thread_.joinable()) thread_.join();
        ::close(read_);
        ::close(saved_);
        saved_ = read_ = -1;
    }
    std::string PassLine() {
        std::lock_guard<std::mutex> lock(mutex_);
        return passLine_;
    }

private:
    void Pump() {
        char buf[4096];
        std::string line;
        for (;;) {
            const ssize_t n = ::read(read_, buf, sizeof buf);
            if (n <= 0) break;
            ssize_t off = 0;
            while (off < n) {
                const ssize_t w = ::write(saved_, buf + off, static_cast<std::size_t>(n - off));
                if (w <= 0) break;
                off += w;
            }
            for (ssize_t k = 0; k < n; ++k) {
                if (buf[k] != '\n') {
                    if (line.size() < 4096) line += buf[k];
                    continue;
                }
                const auto at = line.find("passes ms:");
                if (at != std::string::npos) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    passLine_ = line.substr(at);
                }
                line.clear();
            }
        }
    }
    int saved_ = -1, read_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::string passLine_;
};

// A mixer's second input: a still, soft diagonal gradient, so the mix is visible.
Image SecondPicture(int width, int height) {
    Image img(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = img.At(x, y);
            p[0] = static_cast<std::uint8_t>(40 + 180 * x / std::max(1, width - 1));
            p[1] = static_cast<std::uint8_t>(60 + 120 * y / std::max(1, height - 1));
            p[2] = 160;
            p[3] = 255;
        }
    }
    return img;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::unique_ptr<InputSource> OpenInput(const PreviewOptions& o, std::string& error) {
    if (!o.camera.empty()) return OpenCameraSource(o.camera, o.width, o.height, error);
    if (o.input.empty()) return MakeSyntheticSource(o.width, o.height);
    if (IsFolder(o.input)) return OpenInputSource(o.input, 1, o.fps, error);
    Image probe;
    std::string imageError;
    if (LoadImageFile(o.input, probe, imageError)) return OpenInputSource(o.input, 1, o.fps, error);
    // Not an image: a video, played through ffmpeg as it goes rather than decoded ahead.
    return OpenVideoStream(o.input, o.fps, error);
}

class App {
public:
    explicit App(const PreviewOptions& o) : o_(o) {}
    int Run();

private:
    bool Setup(std::string& error);
    void Teardown();
    void HandleKeys();
    bool RenderPluginFrame(int frame);
    void DrawWindow(PanelRecord* record);
    void DrawOverlay(const ViewRect& view);
    void DrawSidePanel(PanelRecord* record, int fbWidth, int fbHeight);
    void SaveScreenshot();
    void ToggleRecording();
    void Notify(const std::string& message);
    // Script: runs the commands that need no drawn frame; false ends the run (error or quit).
    bool ScriptStep(bool& renderFrame);
    bool ScriptAfterDraw();
    std::string Where(const ScriptCommand& c) const { return o_.script + ":" + std::to_string(c.line) + ": "; }

    PreviewOptions o_;
    PreviewWindow window_;
    OutputView view_;
    LivePlugin plugin_;
    std::unique_ptr<InputSource> source_;
    StderrTap tap_;
    Image input_, second_;
    int inputFrame_ = -1;
    bool scripted_ = false;
    std::vector<ScriptCommand> script_;
    std::size_t pc_ = 0;
    int framesLeft_ = -1;
    int waitAttempts_ = 0;
    double waitSince_ = 0.0;
    int exitCode_ = 0;

    // Transport.
    int frame_ = 0;       // the frame index of host time
    int shownFrame_ = 0;  // the frame last drawn
    bool playing_ = true;
    double playStart_ = 0.0;
    int playBase_ = 0;
    bool loop_ = false;
    int loopFrames_ = 0;
    bool drewAny_ = false;

    // View.
    bool checker_ = true;
    bool showPanel_ = true;
    bool showOverlay_ = true;
    std::string presetPath_ = "preset.json";
    bool recording_ = false;
    std::string recordDir_;
    int recordCount_ = 0;
    int shotCount_ = 0;
    std::string notice_;
    double frameMs_ = 0.0, fps_ = 0.0, lastTick_ = 0.0;
};

void App::Notify(const std::string& message) {
    notice_ = message;
    std::fprintf(stdout, "zel-preview: %s\n", message.c_str());
    std::fflush(stdout);
}

bool App::Setup(std::string& error) {
    checker_ = o_.checker;
    scripted_ = !o_.script.empty();
    if (scripted_ && !LoadScript(o_.script, script_, error)) return false;
    // Read when the plug-in is loaded: set before the first load.
    if (!o_.wallClock) ::setenv("FX_DEMO_CLOCK", "1", 1);
    if (o_.passTimes) {
        ::setenv("FX_PASS_TIMES", "1", 1);
        tap_.Start();
    }
    source_ = OpenInput(o_, error);
    if (!source_) return false;
    second_ = SecondPicture(o_.width, o_.height);

    int winW = 0, winH = 0;
    if (scripted_) {
        // The output at 1:1 beside the panel: the window's pixels are the output's pixels.
        winW = o_.width + kPanelWidth;
        winH = std::max(o_.height, 480);
        showOverlay_ = false;
    } else {
        const double s = std::min({1.0, 1280.0 / o_.width, 800.0 / o_.height});
        winW = static_cast<int>(std::lround(o_.width * s)) + kPanelWidth;
        winH = std::max(static_cast<int>(std::lround(o_.height * s)), 480);
    }
    if (!window_.Create(winW, winH, "zel-preview: " + o_.plugin, !scripted_)) {
        error = window_.Error();
        return false;
    }
    // A script's run must not depend on where the pointer happens to be (hover, tooltips).
    if (scripted_) ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NoMouse;
    if (!view_.Create()) {
        error = "cannot build the preview's output shader";
        return false;
    }
    SessionOptions so;
    so.width = o_.width;
    so.height = o_.height;
    so.fps = o_.fps;
    so.bpm = o_.bpm;
    so.hostName = "zel-preview";
    if (!plugin_.Load(o_.plugin, so)) {
        // A script cannot go on; a person sees the reason in the window and can rebuild.
        if (scripted_) {
            error = plugin_.Status();
            return false;
        }
    }
    if (!o_.preset.empty() && plugin_.Active()) {
        std::vector<PresetEntry> entries;
        auto* s = plugin_.Session();
        if (!LoadPreset(o_.preset, s->Info(), s->Parameters(), entries, error)) return false;
        for (const auto& e : entries) plugin_.SetResolved(e.index, e.value, error);
        presetPath_ = o_.preset;
    }
    std::fprintf(stdout, "zel-preview: %s, %dx%d at %g fps, input: %s, GL: %s\n", o_.plugin.c_str(), o_.width,
                 o_.height, o_.fps, source_->Describe().c_str(), window_.Renderer().c_str());
    std::fflush(stdout);
    playStart_ = Now();
    lastTick_ = playStart_;
    return true;
}

void App::Teardown() {
    plugin_.Close();
    view_.Release();
    window_.Destroy();
    source_.reset();
    tap_.Stop();
}

bool App::RenderPluginFrame(int frame) {
    if (!plugin_.Active()) return false;
    const FFUInt32 type = plugin_.Session()->Info().type;
    std::vector<const Image*> inputs;
    if (type != FF_SOURCE) {
        if (frame != inputFrame_ || input_.Empty()) {
            std::string error;
            if (!source_->Frame(frame, RenderSession::HostTime(frame, o_.fps), input_, error)) {
                Notify("input: " + error);
                return false;
            }
            inputFrame_ = frame;
        }
        inputs.push_back(&input_);
        if (type == FF_MIXER) inputs.push_back(&second_);
    }
    if (!plugin_.Draw(frame, inputs)) return false;
    drewAny_ = true;
    shownFrame_ = frame;
    if (recording_) {
        char name[64];
        std::snprintf(name, sizeof name, "/frame_%05d.png", recordCount_++);
        std::string error;
        const Image file = ComposeForFile(plugin_.Session()->ReadOutput(), checker_ ? Background::Checker : Background::Black);
        if (!WritePngAtomic(recordDir_ + name, file, error)) {
            recording_ = false;
            Notify("recording stopped: " + error);
        }
    }
    return true;
}

void App::SaveScreenshot() {
    if (!plugin_.Active() || !drewAny_) {
        Notify("nothing to save yet");
        return;
    }
    char name[64];
    std::snprintf(name, sizeof name, "zel-preview-%04d.png", ++shotCount_);
    std::string error;
    const Image file = ComposeForFile(plugin_.Session()->ReadOutput(), checker_ ? Background::Checker : Background::Black);
    if (WritePngAtomic(name, file, error))
        Notify(std::string("saved ") + name);
    else
        Notify(error);
}

void App::ToggleRecording() {
    if (recording_) {
        recording_ = false;
        Notify("recorded " + std::to_string(recordCount_) + " frames into " + recordDir_);
        return;
    }
    for (int k = 1; k < 10000; ++k) {
        char dir[64];
        std::snprintf(dir, sizeof dir, "zel-preview-rec-%03d", k);
        if (::mkdir(dir, 0777) == 0) {
            recordDir_ = dir;
            recordCount_ = 0;
            recording_ = true;
            Notify(std::string("recording into ") + dir + " (R stops)");
            return;
        }
    }
    Notify("cannot create a recording folder here");
}

void App::HandleKeys() {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.WantCaptureKeyboard) return;
    if (ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, false)) window_.RequestClose();
    if (ImGui::IsKeyPressed(GLFW_KEY_SPACE, false)) {
        playing_ = !playing_;
        playBase_ = frame_;
        playStart_ = Now();
    }
    if (ImGui::IsKeyPressed(GLFW_KEY_S, false)) SaveScreenshot();
    if (ImGui::IsKeyPressed(GLFW_KEY_R, false)) ToggleRecording();
    if (ImGui::IsKeyPressed(GLFW_KEY_F, false)) window_.ToggleFullScreen();
    if (ImGui::IsKeyPressed(GLFW_KEY_TAB, false)) showPanel_ = !showPanel_;
    if (ImGui::IsKeyPressed(GLFW_KEY_O, false)) showOverlay_ = !showOverlay_;
    if (ImGui::IsKeyPressed(GLFW_KEY_PERIOD, true)) {
        playing_ = false;
        ++frame_;
    }
}

void App::DrawOverlay(const ViewRect& view) {
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(view.x) + 8.0f, static_cast<float>(view.y) + 8.0f));
    ImGui::SetNextWindowBgAlpha(0.55f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs;
    if (ImGui::Begin("##overlay", nullptr, flags)) {
        std::string scale;
        if (plugin_.Active()) {
            if (const auto s = plugin_.Session()->RenderScale()) scale = "  scale " + std::to_string(std::lround(*s * 100.0f)) + "%";
        }
        ImGui::Text("%.1f frames/s  %.1f ms  %dx%d%s", fps_, frameMs_, o_.width, o_.height, scale.c_str());
        ImGui::Text("frame %d  t %.2f s%s%s", shownFrame_, RenderSession::HostTime(shownFrame_, o_.fps),
                    playing_ ? "" : "  paused",
                    recording_ ? "  REC" : "");
        const std::string pass = tap_.PassLine();
        if (!pass.empty()) {
            // Wrapped to the output's width: the panel beside it must not cover the line.
            ImGui::PushTextWrapPos(std::max(200.0f, static_cast<float>(view.width) - 24.0f));
            ImGui::TextWrapped("%s", pass.c_str());
            ImGui::PopTextWrapPos();
        }
    }
    ImGui::End();
}

void App::DrawSidePanel(PanelRecord* record, int fbWidth, int fbHeight) {
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(fbWidth - kPanelWidth), 0.0f));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(kPanelWidth), static_cast<float>(fbHeight)));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings;
    std::string title = "no plug-in";
    if (plugin_.Active()) {
        const auto& info = plugin_.Session()->Info();
        title = info.name + " (" + info.id + ")";
    }
    if (ImGui::Begin((title + "###panel").c_str(), nullptr, flags)) {
        ImGui::TextDisabled("%s  build %d", o_.plugin.c_str(), plugin_.Loads());
        {
            if (ImGui::Button(playing_ ? "Pause" : "Play")) {
                playing_ = !playing_;
                playBase_ = frame_;
                playStart_ = Now();
            }
            ImGui::SameLine();
            if (ImGui::Button("Step")) {
                playing_ = false;
                ++frame_;
            }
            ImGui::SameLine();
            ImGui::Checkbox("Loop", &loop_);
            if (loop_) {
                ImGui::SameLine();
                ImGui::SetNextItemWidth(110.0f);
                ImGui::InputInt("frames##loop", &loopFrames_);
                loopFrames_ = std::max(0, loopFrames_);
            }
            ImGui::SameLine();
            ImGui::Checkbox("Checker", &checker_);
            ImGui::SetNextItemWidth(200.0f);
            ImGui::InputText("##preset", &presetPath_);
            ImGui::SameLine();
            std::string error;
            if (ImGui::Button("Save preset") && plugin_.Active()) {
                auto* s = plugin_.Session();
                if (SavePreset(presetPath_, s->Info(), s->Parameters(), s->Values(), error))
                    Notify("saved preset " + presetPath_);
                else
                    Notify(error);
            }
            ImGui::SameLine();
            if (ImGui::Button("Load") && plugin_.Active()) {
                std::vector<PresetEntry> entries;
                auto* s = plugin_.Session();
                if (LoadPreset(presetPath_, s->Info(), s->Parameters(), entries, error)) {
                    for (const auto& e : entries) plugin_.SetResolved(e.index, e.value, error);
                    Notify("loaded preset " + presetPath_);
                } else {
                    Notify(error);
                }
            }
            if (ImGui::Button("Screenshot (S)")) SaveScreenshot();
            ImGui::SameLine();
            if (ImGui::Button(recording_ ? "Stop recording (R)" : "Record (R)")) ToggleRecording();
            ImGui::SameLine();
            if (ImGui::Button("Reload")) plugin_.Reload();
            if (!notice_.empty()) ImGui::TextWrapped("%s", notice_.c_str());
            ImGui::Separator();
        }
        DrawParameterPanel(plugin_, record);
    }
    ImGui::End();
}

void App::DrawWindow(PanelRecord* record) {
    int fbW = 0, fbH = 0;
    window_.FramebufferSize(fbW, fbH);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, fbW, fbH);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.06f, 0.06f, 0.07f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    const bool panel = showPanel_ || record != nullptr;
    const int areaW = panel ? std::max(1, fbW - kPanelWidth) : fbW;
    const ViewRect view = Letterbox(0, 0, areaW, fbH, o_.width, o_.height, scripted_);
    const unsigned tex = plugin_.Active() && drewAny_ ? plugin_.Session()->OutputTexture() : 0;
    view_.Draw(tex, o_.width, o_.height, view, fbH, checker_);
    window_.BeginFrame();
    if (!scripted_) HandleKeys();
    if (showOverlay_) DrawOverlay(view);
    if (panel) DrawSidePanel(record, fbW, fbH);
    if (!panel && !plugin_.Status().empty()) {
        ImGui::SetNextWindowPos(ImVec2(8.0f, static_cast<float>(fbH) - 60.0f));
        ImGui::Begin("##status", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
        ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.35f, 1.0f), "%s", plugin_.Status().c_str());
        ImGui::End();
    }
    window_.EndFrame();
}

bool App::ScriptStep(bool& renderFrame) {
    renderFrame = false;
    while (pc_ < script_.size()) {
        const ScriptCommand& c = script_[pc_];
        std::string error;
        switch (c.op) {
            case ScriptOp::Set:
                if (!plugin_.Set(c.name, c.value, error)) {
                    std::fprintf(stderr, "zel-preview: %s%s\n", Where(c).c_str(), error.c_str());
                    exitCode_ = 1;
                    return false;
                }
                break;
            case ScriptOp::Reset: {
                const ParamInfo* p = FindParameter(plugin_.Parameters(), c.name);
                if (!p) {
                    std::fprintf(stderr, "zel-preview: %s%s\n", Where(c).c_str(),
                                 UnknownParameterMessage(plugin_.Parameters(), c.name).c_str());
                    exitCode_ = 1;
                    return false;
                }
                plugin_.Reset(p->index);
                break;
            }
            case ScriptOp::ResetAll:
                plugin_.ResetAll();
                break;
            case ScriptOp::Overlay:
                showOverlay_ = c.count != 0;
                break;
            case ScriptOp::Preset:
            case ScriptOp::SavePreset: {
                if (!plugin_.Active()) {
                    std::fprintf(stderr, "zel-preview: %sno plug-in is running\n", Where(c).c_str());
                    exitCode_ = 1;
                    return false;
                }
                auto* s = plugin_.Session();
                bool ok = true;
                if (c.op == ScriptOp::SavePreset) {
                    ok = SavePreset(c.name, s->Info(), s->Parameters(), s->Values(), error);
                } else {
                    std::vector<PresetEntry> entries;
                    ok = LoadPreset(c.name, s->Info(), s->Parameters(), entries, error);
                    for (const auto& e : entries)
                        if (ok) ok = plugin_.SetResolved(e.index, e.value, error);
                }
                if (!ok) {
                    std::fprintf(stderr, "zel-preview: %s%s\n", Where(c).c_str(), error.c_str());
                    exitCode_ = 1;
                    return false;
                }
                break;
            }
            case ScriptOp::Reload:
                plugin_.Reload();
                break;
            case ScriptOp::Frames:
                if (framesLeft_ < 0) framesLeft_ = c.count;
                if (framesLeft_ > 0) {
                    renderFrame = true;
                    return true;
                }
                framesLeft_ = -1;
                break;
            case ScriptOp::WaitReload:
                if (waitSince_ == 0.0) {
                    waitSince_ = Now();
                    waitAttempts_ = plugin_.ReloadAttempts();
                    std::fprintf(stdout, "zel-preview: waiting for the plug-in file to change\n");
                    std::fflush(stdout);
                }
                if (plugin_.ReloadAttempts() > waitAttempts_) {
                    waitSince_ = 0.0;
                    std::fprintf(stdout, "zel-preview: reload %s\n", plugin_.Status().empty() ? "done" : plugin_.Status().c_str());
                    std::fflush(stdout);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the file is polled each pass
                if (Now() - waitSince_ > kReloadWaitSeconds) {
                    std::fprintf(stderr, "zel-preview: %sthe plug-in file did not change\n", Where(c).c_str());
                    exitCode_ = 1;
                    return false;
                }
                return true;
            case ScriptOp::Shot:
            case ScriptOp::DumpPanel:
                return true;  // after this iteration's drawing
            case ScriptOp::Quit:
                return false;
        }
        ++pc_;
    }
    return false;  // the end of the script quits
}

bool App::ScriptAfterDraw() {
    if (pc_ >= script_.size()) return false;
    const ScriptCommand& c = script_[pc_];
    if (c.op == ScriptOp::Frames && framesLeft_ > 0) {
        --framesLeft_;
        ++frame_;
    } else if (c.op == ScriptOp::Shot) {
        int fbW = 0, fbH = 0;
        window_.FramebufferSize(fbW, fbH);
        const ViewRect view = Letterbox(0, 0, std::max(1, fbW - kPanelWidth), fbH, o_.width, o_.height, true);
        std::string error;
        if (!WritePngAtomic(c.name, window_.ReadBackBuffer(), error)) {
            std::fprintf(stderr, "zel-preview: %s%s\n", Where(c).c_str(), error.c_str());
            exitCode_ = 1;
            return false;
        }
        std::fprintf(stdout, "zel-preview: shot %s output %d %d %d %d frame %d\n", c.name.c_str(), view.x, view.y,
                     view.width, view.height, shownFrame_);
        std::fflush(stdout);
        ++pc_;
    }
    return true;
}

int App::Run() {
    std::string error;
    if (!Setup(error)) {
        std::fprintf(stderr, "zel-preview: error: %s\n", error.c_str());
        Teardown();
        return 1;
    }
    bool running = true;
    ::signal(SIGINT, &OnStopSignal);
    ::signal(SIGTERM, &OnStopSignal);
    while (running && !window_.ShouldClose() && !g_stop) {
        window_.PollEvents();
        const double now = Now();
        plugin_.PollFile(now);
        bool render = false;
        if (scripted_) {
            running = ScriptStep(render);
            if (!running) break;
        } else {
            if (playing_) frame_ = playBase_ + static_cast<int>(std::floor((now - playStart_) * o_.fps));
            render = true;
        }
        int shown = frame_;
        if (loop_ && loopFrames_ > 0) shown = frame_ % loopFrames_;
        if (render) RenderPluginFrame(shown);
        PanelRecord record;
        const bool dump = scripted_ && pc_ < script_.size() && script_[pc_].op == ScriptOp::DumpPanel;
        DrawWindow(dump ? &record : nullptr);
        if (dump) {
            std::ofstream out(script_[pc_].name, std::ios::binary | std::ios::trunc);
            out << PanelRecordJson(record);
            if (!out.flush()) {
                std::fprintf(stderr, "zel-preview: %scannot write '%s'\n", Where(script_[pc_]).c_str(),
                             script_[pc_].name.c_str());
                exitCode_ = 1;
                break;
            }
            ++pc_;
        }
        if (scripted_ && !ScriptAfterDraw()) break;
        window_.Present();
        const double t = Now();
        const double ms = (t - lastTick_) * 1000.0;
        lastTick_ = t;
        frameMs_ = frameMs_ == 0.0 ? ms : frameMs_ * 0.9 + ms * 0.1;
        fps_ = frameMs_ > 0.0 ? 1000.0 / frameMs_ : 0.0;
    }
    if (recording_) ToggleRecording();
    Teardown();
    return exitCode_;
}

}  // namespace

int RunPreview(const PreviewOptions& options) {
    App app(options);
    return app.Run();
}

}  // namespace zelhost

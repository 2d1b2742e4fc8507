#include "host/preview/PreviewApp.h"

#include <GL/glew.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "host/driver/PluginHints.h"
#include "host/driver/Preset.h"
#include "host/media/InputSource.h"
#include "host/media/StreamSource.h"
#include "host/preview/LivePlugin.h"
#include "host/preview/OutputView.h"
#include "host/preview/Panel.h"
#include "host/preview/PreviewWindow.h"
#include "host/preview/Script.h"
#include "host/preview/StderrTap.h"

namespace zelhost {

namespace {

// Ctrl-C or a kill ends the loop like Esc, so the plug-in is deinstantiated and unloaded in order.
volatile sig_atomic_t g_stop = 0;
void OnStopSignal(int) { g_stop = 1; }

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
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

class App : public ScriptHost {
public:
    explicit App(const PreviewOptions& o) : o_(o) {}
    int Run();

    // What a script drives.
    LivePlugin& Plugin() override { return plugin_; }
    void ShowOverlay(bool on) override { showOverlay_ = on; }
    void NextFrame() override { ++frame_; }
    bool Shot(const std::string& path, std::string& error) override;

private:
    // 0 when the window is up; otherwise the exit status (2: the command line named a file that
    // cannot be used, 1: anything else failed) with `error` the message, empty when already printed.
    int Setup(std::string& error);
    void Teardown();
    void HandleKeys();
    bool RenderPluginFrame(int frame);
    void DrawWindow(PanelRecord* record);
    void DrawOverlay(const ViewRect& view);
    void Answer(const PanelRequests& asked);
    void TogglePlay();
    void Step();
    void SaveScreenshot();
    void ToggleRecording();
    void Notify(const std::string& message);

    PreviewOptions o_;
    PreviewWindow window_;
    OutputView view_;
    LivePlugin plugin_;
    std::unique_ptr<InputSource> source_;
    std::unique_ptr<InputSource> backdrop_;  // a mixer's second input, as zel-render gives it
    StderrTap tap_{kPassTimesMark};
    Image input_, second_;
    int inputFrame_ = -1, secondFrame_ = -1;
    bool opaqueChecked_ = false;
    bool scripted_ = false;
    ScriptRunner script_;

    // Transport and view; what the panel shows and edits is in controls_.
    PanelControls controls_;
    int frame_ = 0;       // the frame index of host time
    int shownFrame_ = 0;  // the frame last drawn
    double playStart_ = 0.0;
    int playBase_ = 0;
    bool drewAny_ = false;
    bool showPanel_ = true;
    bool showOverlay_ = true;
    std::string recordDir_;
    int recordCount_ = 0;
    int shotCount_ = 0;
    double frameMs_ = 0.0, fps_ = 0.0, lastTick_ = 0.0;
};

void App::Notify(const std::string& message) {
    controls_.notice = message;
    std::fprintf(stdout, "zel-preview: %s\n", message.c_str());
    std::fflush(stdout);
}

int App::Setup(std::string& error) {
    controls_.checker = o_.checker;
    controls_.presetPath = "preset.json";
    controls_.pluginPath = o_.plugin;
    scripted_ = !o_.script.empty();
    if (scripted_ && !script_.Load(o_.script, error)) return 1;  // as a failing line of it does
    // Read when the plug-in is loaded: set before the first load.
    ApplyPluginHints({!o_.wallClock, o_.passTimes});
    if (o_.passTimes) tap_.Start();
    // An input that cannot be read is refused as zel-render refuses it, before any window opens.
    source_ = OpenInput(o_, error);
    if (!source_) return 2;
    backdrop_ = MakeSyntheticBackdropSource(o_.width, o_.height);

    // The output at 1:1 beside the panel (a script's shots are then the output's pixels); the
    // window shrinks to the screen's work area where that is smaller, the output letterboxed in
    // what the panel leaves.
    const int winW = o_.width + kPanelWidth, winH = std::max(o_.height, 480);
    if (scripted_) showOverlay_ = false;
    if (!window_.Create(winW, winH, "zel-preview: " + o_.plugin, !scripted_, kPanelWidth + 160)) {
        error = window_.Error();
        return 1;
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
        // (LivePlugin has printed why.)
        if (scripted_) {
            error.clear();
            return plugin_.Refused() ? 2 : 1;
        }
    }
    if (!o_.preset.empty() && plugin_.Active()) {
        if (!ApplyPreset(o_.preset, *plugin_.Session(), error)) return 1;
        controls_.presetPath = o_.preset;
    }
    std::fprintf(stdout, "zel-preview: %s, %dx%d at %g fps, input: %s, GL: %s\n", o_.plugin.c_str(), o_.width,
                 o_.height, o_.fps, source_->Describe().c_str(), window_.Renderer().c_str());
    std::fflush(stdout);
    playStart_ = Now();
    lastTick_ = playStart_;
    return 0;
}

void App::Teardown() {
    plugin_.Close();
    view_.Release();
    window_.Destroy();
    source_.reset();
    backdrop_.reset();
    tap_.Stop();
}

bool App::RenderPluginFrame(int frame) {
    if (!plugin_.Active()) return false;
    const FFUInt32 type = plugin_.Session()->Info().type;
    // Each input's picture for the frame, fetched once per frame shown.
    const auto fetch = [&](InputSource& source, Image& picture, int& at) {
        if (frame == at && !picture.Empty()) return true;
        std::string error;
        if (!source.Frame(frame, RenderSession::HostTime(frame, o_.fps), picture, error)) {
            Notify("input: " + error);
            return false;
        }
        at = frame;
        return true;
    };
    std::vector<const Image*> inputs;
    if (type != FF_SOURCE) {
        if (!fetch(*source_, input_, inputFrame_)) return false;
        if (!opaqueChecked_) {  // the first frame decides
            opaqueChecked_ = true;
            const std::string warning = OpaqueInputWarning(plugin_.Parameters(), plugin_.Values(), input_);
            if (!warning.empty()) Notify("warning: " + warning);
        }
        inputs.push_back(&input_);
    }
    if (type == FF_MIXER) {
        if (!fetch(*backdrop_, second_, secondFrame_)) return false;
        inputs.push_back(&second_);
    }
    if (!plugin_.Draw(frame, inputs)) return false;
    drewAny_ = true;
    shownFrame_ = frame;
    if (controls_.recording) {
        char name[64];
        std::snprintf(name, sizeof name, "/frame_%05d.png", recordCount_++);
        std::string error;
        const Image file = ComposeForFile(plugin_.Session()->ReadOutput(),
                                          controls_.checker ? Background::Checker : Background::Black);
        if (!WritePngAtomic(recordDir_ + name, file, error)) {
            controls_.recording = false;
            Notify("recording stopped: " + error);
        }
    }
    return true;
}

bool App::Shot(const std::string& path, std::string& error) {
    int fbW = 0, fbH = 0;
    window_.FramebufferSize(fbW, fbH);
    const ViewRect view = Letterbox(0, 0, std::max(1, fbW - kPanelWidth), fbH, o_.width, o_.height, true);
    if (!WritePngAtomic(path, window_.ReadBackBuffer(), error)) return false;
    std::fprintf(stdout, "zel-preview: shot %s output %d %d %d %d frame %d\n", path.c_str(), view.x, view.y,
                 view.width, view.height, shownFrame_);
    std::fflush(stdout);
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
    const Image file = ComposeForFile(plugin_.Session()->ReadOutput(),
                                      controls_.checker ? Background::Checker : Background::Black);
    if (WritePngAtomic(name, file, error))
        Notify(std::string("saved ") + name);
    else
        Notify(error);
}

void App::ToggleRecording() {
    if (controls_.recording) {
        controls_.recording = false;
        Notify("recorded " + std::to_string(recordCount_) + " frames into " + recordDir_);
        return;
    }
    for (int k = 1; k < 10000; ++k) {
        char dir[64];
        std::snprintf(dir, sizeof dir, "zel-preview-rec-%03d", k);
        if (::mkdir(dir, 0777) == 0) {
            recordDir_ = dir;
            recordCount_ = 0;
            controls_.recording = true;
            Notify(std::string("recording into ") + dir + " (R stops)");
            return;
        }
    }
    Notify("cannot create a recording folder here");
}

void App::TogglePlay() {
    controls_.playing = !controls_.playing;
    playBase_ = frame_;
    playStart_ = Now();
}

void App::Step() {
    controls_.playing = false;
    ++frame_;
}

void App::HandleKeys() {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.WantCaptureKeyboard) return;
    if (ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, false)) window_.RequestClose();
    if (ImGui::IsKeyPressed(GLFW_KEY_SPACE, false)) TogglePlay();
    if (ImGui::IsKeyPressed(GLFW_KEY_S, false)) SaveScreenshot();
    if (ImGui::IsKeyPressed(GLFW_KEY_R, false)) ToggleRecording();
    if (ImGui::IsKeyPressed(GLFW_KEY_F, false)) window_.ToggleFullScreen();
    if (ImGui::IsKeyPressed(GLFW_KEY_TAB, false)) showPanel_ = !showPanel_;
    if (ImGui::IsKeyPressed(GLFW_KEY_O, false)) showOverlay_ = !showOverlay_;
    if (ImGui::IsKeyPressed(GLFW_KEY_PERIOD, true)) Step();
}

void App::Answer(const PanelRequests& asked) {
    if (asked.playPause) TogglePlay();
    if (asked.step) Step();
    std::string error;
    if (asked.savePreset) {
        auto* s = plugin_.Session();
        if (SavePreset(controls_.presetPath, s->Info(), s->Parameters(), s->Values(), error))
            Notify("saved preset " + controls_.presetPath);
        else
            Notify(error);
    }
    if (asked.loadPreset) {
        if (ApplyPreset(controls_.presetPath, *plugin_.Session(), error))
            Notify("loaded preset " + controls_.presetPath);
        else
            Notify(error);
    }
    if (asked.screenshot) SaveScreenshot();
    if (asked.record) ToggleRecording();
    if (asked.reload) plugin_.Reload();
}

void App::DrawOverlay(const ViewRect& view) {
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(view.x) + 8.0f, static_cast<float>(view.y) + 8.0f));
    ImGui::SetNextWindowBgAlpha(0.55f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs;
    if (ImGui::Begin("##overlay", nullptr, flags)) {
        const std::string scale = plugin_.Active() ? RenderScaleNote(*plugin_.Session()) : std::string();
        ImGui::Text("%.1f frames/s  %.1f ms  %dx%d%s", fps_, frameMs_, o_.width, o_.height, scale.c_str());
        ImGui::Text("frame %d  t %.2f s%s%s", shownFrame_, RenderSession::HostTime(shownFrame_, o_.fps),
                    controls_.playing ? "" : "  paused", controls_.recording ? "  REC" : "");
        const std::string pass = tap_.LastLine();
        if (!pass.empty()) {
            // Wrapped to the output's width: the panel beside it must not cover the line.
            ImGui::PushTextWrapPos(std::max(200.0f, static_cast<float>(view.width) - 24.0f));
            ImGui::TextWrapped("%s", pass.c_str());
            ImGui::PopTextWrapPos();
        }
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
    view_.Draw(tex, o_.width, o_.height, view, fbH, controls_.checker);
    window_.BeginFrame();
    if (!scripted_) HandleKeys();
    if (showOverlay_) DrawOverlay(view);
    PanelRequests asked;
    if (panel) {
        controls_.builds = plugin_.Loads();
        asked = DrawSidePanel(plugin_, controls_, record, fbW, fbH);
    }
    if (!panel && !plugin_.Status().empty()) {
        ImGui::SetNextWindowPos(ImVec2(8.0f, static_cast<float>(fbH) - 60.0f));
        ImGui::Begin("##status", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
        ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.35f, 1.0f), "%s", plugin_.Status().c_str());
        ImGui::End();
    }
    window_.EndFrame();
    Answer(asked);
}

int App::Run() {
    std::string error;
    if (const int status = Setup(error)) {
        if (!error.empty()) std::fprintf(stderr, "zel-preview: error: %s\n", error.c_str());
        Teardown();
        return status;
    }
    ::signal(SIGINT, &OnStopSignal);
    ::signal(SIGTERM, &OnStopSignal);
    while (!window_.ShouldClose() && !g_stop) {
        window_.PollEvents();
        const double now = Now();
        plugin_.PollFile(now);
        bool render = false;
        if (scripted_) {
            if (!script_.BeforeDraw(*this, render)) break;
        } else {
            if (controls_.playing)
                frame_ = playBase_ + static_cast<int>(std::floor((now - playStart_) * o_.fps));
            render = true;
        }
        int shown = frame_;
        if (controls_.loop && controls_.loopFrames > 0) shown = frame_ % controls_.loopFrames;
        if (render) RenderPluginFrame(shown);
        PanelRecord record;
        const bool dump = scripted_ && script_.WantsPanel();
        DrawWindow(dump ? &record : nullptr);
        if (scripted_ && !script_.AfterDraw(*this, dump ? &record : nullptr)) break;
        window_.Present();
        const double t = Now();
        const double ms = (t - lastTick_) * 1000.0;
        lastTick_ = t;
        frameMs_ = frameMs_ == 0.0 ? ms : frameMs_ * 0.9 + ms * 0.1;
        fps_ = frameMs_ > 0.0 ? 1000.0 / frameMs_ : 0.0;
    }
    if (controls_.recording) ToggleRecording();
    Teardown();
    return scripted_ ? script_.ExitCode() : 0;
}

}  // namespace

int RunPreview(const PreviewOptions& options) {
    App app(options);
    return app.Run();
}

}  // namespace zelhost

// zel-preview's scripted mode: a text file of commands that drives the real window without a
// person, one command a line, '#' starts a comment.
//
//   set NAME VALUE        a parameter, as --set takes it (a label for options, on/off, text)
//   reset NAME | reset-all
//   frames N              render N frames (host time advances 1/fps a frame)
//   shot FILE             PNG of the whole window as drawn; prints where the output sits in it
//   save-preset FILE      the current values as a preset
//   preset FILE           load a preset
//   reload                load the plug-in file again now
//   wait-reload           wait until the plug-in file changes and the reload has been tried
//   dump-panel FILE       the panel as drawn (JSON): each parameter's widget, label, range, value
//   overlay on|off        the frames/s overlay over the output (off in scripts: it covers pixels)
//   quit
//
// ScriptRunner is the interpreter: the window's loop asks it before and after each pass what to
// do, and it drives the window through ScriptHost.
#pragma once

#include <string>
#include <vector>

#include "host/preview/LivePlugin.h"
#include "host/preview/Panel.h"

namespace zelhost {

enum class ScriptOp {
    Set,
    Reset,
    ResetAll,
    Frames,
    Shot,
    SavePreset,
    Preset,
    Reload,
    WaitReload,
    DumpPanel,
    Overlay,
    Quit
};

struct ScriptCommand {
    ScriptOp op = ScriptOp::Quit;
    int line = 0;
    std::string name;   // Set, Reset: the parameter; file commands: the path
    std::string value;  // Set: the rest of the line, as written
    int count = 0;      // Frames; Overlay: 1 on, 0 off
};

// Parses the whole script up front, so a typo fails before the window opens. Errors name the
// source and line.
bool ParseScript(const std::string& text, const std::string& source, std::vector<ScriptCommand>& out,
                 std::string& error);
bool LoadScript(const std::string& path, std::vector<ScriptCommand>& out, std::string& error);

// What a script drives: the preview window answers.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    virtual LivePlugin& Plugin() = 0;
    virtual void ShowOverlay(bool on) = 0;
    // Host time moves on by a frame.
    virtual void NextFrame() = 0;
    // The whole window as drawn into a PNG, and a line on stdout saying where the output sits in
    // it ("zel-preview: shot FILE output X Y W H frame N").
    virtual bool Shot(const std::string& path, std::string& error) = 0;
};

// Runs the commands one pass of the window's loop at a time. Errors are printed naming the file
// and line ("zel-preview: FILE:LINE: …") and make the exit status 1.
class ScriptRunner {
public:
    bool Load(const std::string& path, std::string& error);
    // Before the pass draws: runs the commands that need no drawn frame. False ends the run (an
    // error, quit, or the end of the script); renderFrame: this pass draws a new frame.
    bool BeforeDraw(ScriptHost& host, bool& renderFrame);
    // Whether this pass must record the panel as drawn (for dump-panel).
    bool WantsPanel() const;
    // After the pass drew the window (`panel`: what it drew, when WantsPanel()): the commands
    // that need the drawn window. False ends the run.
    bool AfterDraw(ScriptHost& host, const PanelRecord* panel);
    int ExitCode() const { return exitCode_; }

private:
    bool Fail(const ScriptCommand& c, const std::string& error);
    const ScriptCommand* Current() const { return pc_ < commands_.size() ? &commands_[pc_] : nullptr; }

    std::string path_;
    std::vector<ScriptCommand> commands_;
    std::size_t pc_ = 0;
    int framesLeft_ = -1;
    int waitAttempts_ = 0;
    double waitSince_ = 0.0;
    int exitCode_ = 0;
};

}  // namespace zelhost

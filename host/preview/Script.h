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
#pragma once

#include <string>
#include <vector>

namespace zelhost {

enum class ScriptOp { Set, Reset, ResetAll, Frames, Shot, SavePreset, Preset, Reload, WaitReload, DumpPanel, Overlay, Quit };

struct ScriptCommand {
    ScriptOp op = ScriptOp::Quit;
    int line = 0;
    std::string name;  // Set, Reset: the parameter; file commands: the path
    std::string value; // Set: the rest of the line, as written
    int count = 0;     // Frames; Overlay: 1 on, 0 off
};

// Parses the whole script up front, so a typo fails before the window opens. Errors name the
// source and line.
bool ParseScript(const std::string& text, const std::string& source, std::vector<ScriptCommand>& out,
                 std::string& error);
bool LoadScript(const std::string& path, std::vector<ScriptCommand>& out, std::string& error);

}  // namespace zelhost

// The preview's side panel, built each frame. At the top the window's own controls (play, step,
// loop, backdrop, presets, screenshot, recording, reload) and the last notice; below them the
// parameter panel, built from the plug-in's own parameter list: sliders with their ranges and
// display names, options as drop-downs, booleans as check boxes, events as buttons, text fields;
// the plug-in's own value text beside a control when it gives one; a reset button per parameter
// and one for all. A parameter change goes to the plug-in at once; what the window's controls ask
// for is handed back to the window. Works for any FFGL 2.x plug-in: nothing here knows ours.
#pragma once

#include <string>
#include <vector>

#include "host/preview/LivePlugin.h"

namespace zelhost {

// What the panel drew for one parameter (kept when asked, for dump-panel and the tests).
struct PanelEntry {
    FFUInt32 index = 0;
    std::string name;
    std::string label;   // the text shown beside the control
    std::string widget;  // "slider", "integer", "drop-down", "check box", "button", "text field", "none"
    std::string group;
    float min = 0.0f, max = 0.0f;
    std::vector<std::string> options;
    std::string value;    // as the control shows it
    std::string display;  // the plug-in's own value text (code 7), empty when it gives none
    bool hasReset = false;
};

struct PanelRecord {
    std::vector<PanelEntry> entries;
    bool resetAll = false;
    std::string status;  // the error line shown above the controls
};

// Builds the controls inside the current ImGui window; when `record` is given, fills it with what
// was drawn. Changes go to the plug-in at once (code 8).
void DrawParameterPanel(LivePlugin& plugin, PanelRecord* record);

// The side panel's width in window pixels: the output is letterboxed into the rest.
constexpr int kPanelWidth = 440;

// The window's state the panel shows; the loop, frame count, backdrop and preset path are edited
// in place.
struct PanelControls {
    std::string pluginPath;
    int builds = 0;  // plug-in builds loaded so far
    bool playing = true;
    bool loop = false;
    int loopFrames = 0;
    bool checker = true;
    std::string presetPath;
    bool recording = false;
    std::string notice;  // the last message for the person
};

// What the person asked for with the window's controls this frame.
struct PanelRequests {
    bool playPause = false, step = false;
    bool savePreset = false, loadPreset = false;
    bool screenshot = false, record = false, reload = false;
};

// The whole side panel, at the right edge of a window of fbWidth x fbHeight.
PanelRequests DrawSidePanel(LivePlugin& plugin, PanelControls& controls, PanelRecord* record, int fbWidth,
                            int fbHeight);

std::string PanelRecordJson(const PanelRecord& record);

}  // namespace zelhost

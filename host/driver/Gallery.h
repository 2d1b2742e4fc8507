// A picture for every parameter of an FFGL plug-in: for each parameter the same moment of the
// same input rendered at a few of its values (a slider at its minimum, default and maximum, an
// option at each label), side by side on one labelled sheet; plus an index.html that lists the
// parameters with their sheets.
//
// Every panel is rendered by a fresh instance from host time 0 up to the chosen moment, so the
// plug-in's temporal state (motion history, physics, debris) is what it would be after that much
// of a show, and no panel inherits another's. The plug-in's clock is asked to follow host time
// (FX_DEMO_CLOCK is set in this process before the plug-in is loaded), so a gallery is
// reproducible picture for picture.
//
// Scenes. At its defaults a parameter may do nothing (a switch that waits for another switch) or
// show nothing in one still (a speed). A scene gives a parameter's sheet what it needs to be seen
// at work: the values of other parameters, the moment or a strip of moments, the size, the input,
// a grey backdrop for dark details, and a sentence saying what the parameter does. A scene is a
// preset file named after the parameter ("Swirl.json" in the scenes folder), so the same file
// loads in zel-preview and zel-render --preset, with one more object the presets ignore:
//
//   { "parameters": {"Motion_Mode": "Motion"},
//     "gallery": {"about": "how strictly the reveal follows motion", "values": [0, 0.5, 1],
//                 "moments": [0.4, 0.8], "size": "384x216", "fps": 30, "input": "clip.png",
//                 "backdrop": "grey", "columns": 4} }
//
// Every key of "gallery" may be left out. "values" replaces the values the parameter is shown at
// (numbers, or labels of an option). A strip of moments lays each value's panels out as a
// row, one column per moment. "exposure": S (seconds) adds beside each moment a long exposure, the
// mean of the frames of the S seconds up to it, where a movement too slow to see between two
// stills draws its path (a speed, a drift) as streaks.
//
// A panel that fails (the plug-in refuses the value, or a frame fails) is drawn as a marked
// "failed" cell and the gallery goes on; the result then lists what failed.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/driver/FFGLHost.h"
#include "host/driver/ParamValues.h"
#include "host/driver/Preset.h"
#include "host/media/Image.h"

namespace zelhost {

struct GalleryPanel {
    std::string caption;  // "min 0.05", "default 0.33", "max 0.8"; an option's label
    ResolvedValue value;
    bool isDefault = false;
    std::string failure;  // why this panel could not be rendered; empty when it was
};

// The values one parameter is shown at: numeric kinds at their minimum, default and maximum;
// options at each label in order; booleans off and on. A value that coincides with another is
// shown once. Text and file parameters are not shown (empty).
std::vector<GalleryPanel> GalleryPanelsFor(const ParamInfo& param);

struct GalleryScene {
    std::string file;                 // where it was read from
    std::string about;                // what the parameter does, shown with its sheet
    std::vector<PresetEntry> preset;  // the other parameters' values in this scene
    std::vector<GalleryPanel> panels; // the values the parameter is shown at; empty: GalleryPanelsFor's
    int width = 0, height = 0;        // 0: the gallery's size
    double fps = 0.0;                 // 0: the gallery's rate
    std::vector<double> moments;      // seconds of host time, ascending; empty: the gallery's moment
    double exposure = 0.0;            // seconds; 0: no long exposure beside the moments
    std::string input;                // a path (relative to the scene's folder); empty: the gallery's
    std::string inputName;            // the input as the scene names it (what index.html shows)
    bool greyBackdrop = false;        // panels over the sheet's mid grey instead of black
    int columns = 0;                  // panels per row; 0: the gallery's
};

// Reads a scene for parameter `param` from its JSON text: "parameters" as a preset (checked
// against the plug-in as --preset is; it may not name `param` itself) and "gallery". Unknown keys
// in "gallery" are refused, so a misspelt one does not pass silently.
bool ParseGalleryScene(const std::string& text, const std::string& source, const ParamInfo& param,
                       const PluginInfoRecord& info, const std::vector<ParamInfo>& params, GalleryScene& out,
                       std::string& error);
// Every NAME.json of the folder, keyed by parameter name; a file that names no parameter of the
// plug-in is refused (a scene left behind by a rename would otherwise never be shown).
bool LoadGalleryScenes(const std::string& folder, const PluginInfoRecord& info,
                       const std::vector<ParamInfo>& params, std::map<std::string, GalleryScene>& out,
                       std::string& error);

struct GalleryOptions {
    int width = 320, height = 180;
    // Each panel is frame `frames - 1`; frames 0 .. frames - 2 warm the instance up. The default
    // moment is 0.67 s, just after the synthetic performer's first arm fling, reached at 15 fps
    // (the plug-in's physics steps up to 1/15 s at once) to halve the warm-up's cost.
    int frames = 11;
    double fps = 15.0;
    float bpm = 120.0f;
    int columns = 5;      // panels per row at most
    int jpegQuality = 0;  // 0: PNG sheets; 1..100: JPEG sheets at that quality
    // Images, folders or videos; none: the synthetic performer (and for a mixer's second input
    // the synthetic backdrop, as zel-render gives it).
    std::vector<std::string> inputs;
    std::string scenes;  // a folder of scenes (above); empty: every sheet at the defaults
};

// Where a sheet was rendered: its scene, or the gallery's own settings.
struct GallerySetting {
    int width = 0, height = 0;
    double fps = 0.0;
    std::vector<int> frames;  // the frame shown per moment, ascending
    int exposureFrames = 0;   // frames averaged into the exposure beside each moment; 0: none
    std::string input;        // empty: the synthetic performer
    std::string inputName;    // the input as the scene or the command line names it
    bool greyBackdrop = false;
};

struct GallerySheet {
    ParamInfo param;
    std::vector<GalleryPanel> panels;
    std::string file;  // the sheet, relative to the output folder; empty when no panel was drawn
    // The largest share (0..1) of pixels that differ by more than 2/255 in some channel between
    // any panel and the first one at the same moment: zero when the parameter does not change
    // the picture.
    double changed = 0.0;
    GallerySetting setting;
    GalleryScene scene;     // its file is empty when the sheet was rendered at the defaults
    std::string sceneText;  // the scene's values as "Motion_Mode Motion, Debris 1"
    int Failed() const;     // panels that could not be rendered
};

struct GalleryResult {
    PluginInfoRecord info;
    std::vector<GallerySheet> sheets;  // one per parameter, in the plug-in's order
    int FailedPanels() const;
};

enum class GalleryOutcome {
    Done,        // every sheet and index.html written
    Incomplete,  // written, but some panels failed (marked on their sheets, listed in INCOMPLETE)
    Failed,      // stopped: the plug-in, a GL context or the output folder failed
    Refused,     // stopped before rendering: the plug-in file, an input or a scene is unusable
};

// "07_Outline.png": position, then the name with anything but letters, digits, '-' and '_'
// replaced by '_'.
std::string GallerySheetFileName(std::size_t position, const std::string& name, const std::string& extension);

// The share of pixels whose channels differ by more than `tolerance` (0..255) between two images
// of the same size; 1 when the sizes differ.
double DifferingShare(const Image& a, const Image& b, int tolerance = 2);

// A cell for a panel that failed: a dark red picture saying so.
Image FailedPanelPicture(int width, int height);

// The index page: plug-in name and id, and per parameter its name, display name, kind, range or
// labels, default, what it does (its scene's sentence), where it was shown and its sheet; panels
// that failed, with the reason. Text is HTML-escaped.
std::string GalleryIndexHtml(const GalleryResult& result, const GalleryOptions& options);

// Renders every sheet and index.html into outDir (created if missing). While it works, and after
// a run in which panels failed, outDir holds a file INCOMPLETE saying why. `progress` receives one
// line per parameter. `error` names the culprit (plug-in, input, scene, file) unless Done.
GalleryOutcome RenderGallery(const std::string& pluginPath, const GalleryOptions& options, const std::string& outDir,
                             GalleryResult& result, std::string& error,
                             const std::function<void(const std::string&)>& progress = nullptr);

// Compares a stored gallery (the user guide's) with a fresh render of it: the same sheet files,
// each matching by CompareSheets, and the same index.html but for its "N% of pixels" figures.
// One line per sheet in `report` ("ok" or what differs); `matches` false when anything differs.
// A folder that cannot be read is an error (`error`, and false).
bool CompareGalleries(const std::string& stored, const std::string& fresh, std::vector<std::string>& report,
                      bool& matches, std::string& error);

}  // namespace zelhost

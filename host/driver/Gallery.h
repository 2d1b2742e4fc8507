// A picture for every parameter of an FFGL plug-in: for each parameter the same moment of the
// same input rendered at a few of its values (a slider at its minimum, default and maximum, an
// option at each label), every other parameter at its default, side by side on one labelled
// sheet; plus an index.html that lists the parameters with their sheets.
//
// Every panel is rendered by a fresh instance from host time 0 up to the chosen moment, so the
// plug-in's temporal state (motion history, physics, debris) is what it would be after that much
// of a show, and no panel inherits another's. The plug-in's clock is asked to follow host time
// (FX_DEMO_CLOCK is set in this process before the plug-in is loaded), so a gallery is
// reproducible picture for picture.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/driver/ParamValues.h"
#include "host/driver/FFGLHost.h"
#include "host/media/Image.h"

namespace zelhost {

struct GalleryPanel {
    std::string caption;  // "min 0.05", "default 0.33", "max 0.8"; an option's label
    ResolvedValue value;
    bool isDefault = false;
};

// The values one parameter is shown at: numeric kinds at their minimum, default and maximum;
// options at each label in order; booleans off and on. A value that coincides with another is
// shown once. Text and file parameters are not shown (empty).
std::vector<GalleryPanel> GalleryPanelsFor(const ParamInfo& param);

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
    std::string input;    // an image, a folder or a video; empty: the synthetic performer
};

struct GallerySheet {
    ParamInfo param;
    std::vector<GalleryPanel> panels;
    std::string file;  // the sheet, relative to the output folder; empty when no panel was drawn
    // The largest share (0..1) of pixels that differ by more than 2/255 in some channel between
    // any panel and the first one: zero when the parameter does not change this moment's picture.
    double changed = 0.0;
};

struct GalleryResult {
    PluginInfoRecord info;
    std::vector<GallerySheet> sheets;  // one per parameter, in the plug-in's order
};

// "07_Outline.png": position, then the name with anything but letters, digits, '-' and '_'
// replaced by '_'.
std::string GallerySheetFileName(std::size_t position, const std::string& name, const std::string& extension);

// The share of pixels whose channels differ by more than `tolerance` (0..255) between two images
// of the same size; 1 when the sizes differ.
double DifferingShare(const Image& a, const Image& b, int tolerance = 2);

// The index page: plug-in name and id, the moment shown, and per parameter its name, display
// name, kind, range or labels, default and its sheet. Text is HTML-escaped.
std::string GalleryIndexHtml(const GalleryResult& result, const GalleryOptions& options);

// Renders every sheet and index.html into outDir (created if missing). `progress` receives one
// line per parameter. False with a message naming the culprit (plug-in, input, file) on failure.
bool RenderGallery(const std::string& pluginPath, const GalleryOptions& options, const std::string& outDir,
                   GalleryResult& result, std::string& error,
                   const std::function<void(const std::string&)>& progress = nullptr);

}  // namespace zelhost

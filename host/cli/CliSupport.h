// The pure parts of zel-render's command line, kept apart from GL so they are unit-tested:
// size and assignment parsing, parameter lookup with hints, value resolution against the
// parameter's kind and range (option labels included), the parameter table, the contact sheet.
#pragma once

#include <string>
#include <vector>

#include "host/driver/FFGLHost.h"
#include "host/media/Image.h"

namespace zelhost {

// "1280x720" (or "1280X720"); each side 1..16384.
bool ParseSize(const std::string& text, int& width, int& height, std::string& error);

// "NAME=VALUE", split at the first '='; the name must not be empty (the value may be).
bool SplitAssignment(const std::string& text, std::string& name, std::string& value, std::string& error);

// By exact name, then by exact display name. Null when neither matches.
const ParamInfo* FindParameter(const std::vector<ParamInfo>& params, const std::string& name);

// "unknown parameter 'Radus' (did you mean 'Radius'?); parameters: Center_X, …"
std::string UnknownParameterMessage(const std::vector<ParamInfo>& params, const std::string& name);

struct ResolvedValue {
    bool isText = false;
    float value = 0.0f;
    std::string text;
};

// Turns the command-line text into what set-parameter sends. Options take an exact label or an
// element index; sliders and the other numeric kinds a number inside [min, max]; booleans also
// on/off, true/false, yes/no; integers whole numbers. Errors name the parameter and what it takes.
bool ResolveParameterValue(const ParamInfo& param, const std::string& text, ResolvedValue& out,
                           std::string& error);

// The value as a panel shows it: an option's label, a boolean's on/off, a number otherwise.
std::string FormatParameterValue(const ParamInfo& param, float value);

// "0 .. 1" for numeric kinds, "A | B | C" for options, "text" for text kinds.
std::string FormatRangeOrLabels(const ParamInfo& param);

// The --list-params table: index, name, display name, type, range or labels, default.
std::string FormatParameterTable(const std::vector<ParamInfo>& params);

// A grid of evenly spaced frames, downscaled to fit maxWidth.
struct ContactSheetLayout {
    std::vector<int> frames;  // which frames, ascending, first and last included
    int columns = 0, rows = 0;
    int cellWidth = 0, cellHeight = 0;
    int gap = 0;
    int width = 0, height = 0;  // the whole sheet
    int CellX(int k) const { return gap + (k % columns) * (cellWidth + gap); }
    int CellY(int k) const { return gap + (k / columns) * (cellHeight + gap); }
};
ContactSheetLayout PlanContactSheet(int frameCount, int frameWidth, int frameHeight, int maxCells = 12,
                                    int maxWidth = 1600, int gap = 4);
// cells[k] is frame layout.frames[k], already downscaled to the cell size; opaque dark backdrop.
Image ComposeContactSheet(const ContactSheetLayout& layout, const std::vector<Image>& cells);

}  // namespace zelhost

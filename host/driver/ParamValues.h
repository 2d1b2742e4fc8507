// A plug-in's parameters and values as people write and read them, for every front end (--set,
// presets, the preview's script and panel, the gallery, --list-params): lookup by name with a
// hint for a typo, the text of a value resolved against the parameter's kind and range (option
// labels included), a value shown as a panel shows it, the parameter table. No GL, so all of it
// is unit-tested. Also the two other texts the host tools read: NAME=VALUE and an output size.
#pragma once

#include <string>
#include <vector>

#include "host/driver/FFGLHost.h"

namespace zelhost {

// The whole text as a number (finite) or a whole number: no leading space, nothing after.
bool ParseNumber(const std::string& text, double& out);
bool ParseWholeNumber(const std::string& text, long& out);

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

// The parameter `name` names (FindParameter) and the value `text` gives it
// (ResolveParameterValue): what --set and the preview script's set take. Null with the message of
// whichever failed.
const ParamInfo* ResolveNamedValue(const std::vector<ParamInfo>& params, const std::string& name,
                                   const std::string& text, ResolvedValue& out, std::string& error);

// The value as a panel shows it: an option's label, a boolean's on/off, a number otherwise.
std::string FormatParameterValue(const ParamInfo& param, float value);

// "0 .. 1" for numeric kinds, "A | B | C" for options, "text" for text kinds.
std::string FormatRangeOrLabels(const ParamInfo& param);

// The --list-params table: index, name, display name, type, range or labels, default.
std::string FormatParameterTable(const std::vector<ParamInfo>& params);

}  // namespace zelhost

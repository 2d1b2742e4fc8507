// Presets: a plug-in's parameter values as a small JSON file, so what was tuned live in
// zel-preview is what zel-render --preset renders offline.
//
//   {
//     "plugin": {"name": "Zel Ryndel", "id": "K7QZ"},
//     "parameters": {"Radius": 0.4, "Material": "Sparks", "Debris_On": true, "Caption": "hi"}
//   }
//
// Parameters are keyed by name (never by index, so a build that adds or reorders parameters still
// reads old presets); options are stored by label, booleans as true/false, text as strings, every
// other kind as a number. Events are momentary and never stored. Each number is written as the
// shortest decimal that reads back as the same float, bit for bit: 0.45, not 0.44999998807907104.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/driver/FFGLHost.h"
#include "host/driver/ParamValues.h"
#include "host/driver/RenderSession.h"

namespace zelhost {

struct PresetEntry {
    FFUInt32 index = 0;
    ResolvedValue value;
};

// The JSON text of a preset (values[i] belongs to params[i]).
std::string FormatPreset(const PluginInfoRecord& info, const std::vector<ParamInfo>& params,
                         const std::vector<ResolvedValue>& values);
bool SavePreset(const std::string& path, const PluginInfoRecord& info, const std::vector<ParamInfo>& params,
                const std::vector<ResolvedValue>& values, std::string& error);

// Reads a preset and resolves every entry against the plug-in's parameters, with the checks and
// messages of zel-render --set (unknown names with a hint, labels, ranges). A preset whose plug-in
// id differs from info.id is refused: its names would mean something else. `source` names the
// file in messages.
bool ParsePreset(const std::string& text, const std::string& source, const PluginInfoRecord& info,
                 const std::vector<ParamInfo>& params, std::vector<PresetEntry>& out, std::string& error);
bool LoadPreset(const std::string& path, const PluginInfoRecord& info, const std::vector<ParamInfo>& params,
                std::vector<PresetEntry>& out, std::string& error);

// Loads a preset into the session: read and resolved as above, then every value set in the file's
// order (once the session has started, each is sent to the plug-in at once). False with the
// message of the first thing that fails, the file, an entry or a value the plug-in refused; the
// values before a refused one stay set.
bool ApplyPreset(const std::string& path, RenderSession& session, std::string& error);

}  // namespace zelhost

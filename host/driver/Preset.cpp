#include "host/driver/Preset.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

namespace zelhost {

namespace {

using nlohmann::json;

bool Stored(const ParamInfo& p) { return p.type != FF_TYPE_EVENT && p.type != FF_TYPE_BUFFER; }

// %.9g reads back as the same float; the text is what ResolveParameterValue parses for --set.
std::string NumberText(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// The shortest decimal that reads back as the same float ("0.45", where the float's exact value
// prints as 0.44999998807907104). The JSON library prints doubles, not always in their shortest
// form, so the numbers are written here; what no JSON number can hold is null, as the library
// writes it.
std::string FloatText(float v) {
    if (!std::isfinite(v)) return "null";
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, result.ptr);
}

}  // namespace

std::string FormatPreset(const PluginInfoRecord& info, const std::vector<ParamInfo>& params,
                         const std::vector<ResolvedValue>& values) {
    // Each value's JSON text, by name (sorted, as the library orders an object's keys).
    std::map<std::string, std::string> entries;
    for (std::size_t i = 0; i < params.size() && i < values.size(); ++i) {
        const ParamInfo& p = params[i];
        const ResolvedValue& v = values[i];
        if (!Stored(p)) continue;
        std::string& text = entries[p.name];
        if (p.IsText() || v.isText) {
            text = json(v.text).dump();
        } else if (p.IsOption()) {
            const int e = p.ElementIndexOf(v.value);
            if (e >= 0 && !p.elements[static_cast<std::size_t>(e)].name.empty())
                text = json(p.elements[static_cast<std::size_t>(e)].name).dump();
            else
                text = FloatText(v.value);  // a value no label carries
        } else if (p.type == FF_TYPE_BOOLEAN) {
            text = v.value >= 0.5f ? "true" : "false";
        } else {
            text = FloatText(v.value);
        }
    }
    std::string out = "{\n  \"parameters\": {";
    const char* separator = "\n";
    for (const auto& [name, text] : entries) {
        out += separator;
        out += "    " + json(name).dump() + ": " + text;
        separator = ",\n";
    }
    out += entries.empty() ? "},\n" : "\n  },\n";
    out += "  \"plugin\": {\n    \"id\": " + json(info.id).dump() + ",\n    \"name\": " + json(info.name).dump() +
           "\n  }\n}\n";
    return out;
}

bool SavePreset(const std::string& path, const PluginInfoRecord& info, const std::vector<ParamInfo>& params,
                const std::vector<ResolvedValue>& values, std::string& error) {
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << FormatPreset(info, params, values);
        if (!out.flush()) {
            error = "cannot write preset '" + path + "'";
            std::remove(part.c_str());
            return false;
        }
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        error = "cannot write preset '" + path + "'";
        std::remove(part.c_str());
        return false;
    }
    return true;
}

bool ParsePreset(const std::string& text, const std::string& source, const PluginInfoRecord& info,
                 const std::vector<ParamInfo>& params, std::vector<PresetEntry>& out, std::string& error) {
    out.clear();
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        error = "preset '" + source + "' is not valid JSON: " + e.what();
        return false;
    }
    if (!doc.is_object() || !doc.contains("parameters") || !doc["parameters"].is_object()) {
        error = "preset '" + source + "' has no \"parameters\" object";
        return false;
    }
    if (doc.contains("plugin") && doc["plugin"].is_object() && doc["plugin"].contains("id") &&
        doc["plugin"]["id"].is_string()) {
        const std::string id = doc["plugin"]["id"].get<std::string>();
        if (!info.id.empty() && id != info.id) {
            error = "preset '" + source + "' is for the plug-in with id '" + id + "', not '" + info.name +
                    "' (" + info.id + ")";
            return false;
        }
    }
    for (const auto& item : doc["parameters"].items()) {
        const std::string& name = item.key();
        const json& v = item.value();
        const ParamInfo* p = nullptr;
        for (const ParamInfo& q : params)
            if (q.name == name) p = &q;
        if (!p) {
            error = "preset '" + source + "': " + UnknownParameterMessage(params, name);
            return false;
        }
        std::string valueText;
        if (v.is_string()) {
            valueText = v.get<std::string>();
        } else if (v.is_boolean()) {
            valueText = v.get<bool>() ? "on" : "off";
        } else if (v.is_number()) {
            valueText = NumberText(v.get<double>());
            // An option value no label carries was stored as the value itself, not an index.
            if (p->IsOption()) {
                const int e = p->ElementIndexOf(v.get<float>());
                if (e >= 0) valueText = p->elements[static_cast<std::size_t>(e)].name;
            }
        } else {
            error = "preset '" + source + "': the value of '" + name + "' is neither a number, a label nor text";
            return false;
        }
        // A label is text to a text parameter, a label to an option; a number is never text.
        if (v.is_string() && !p->IsText() && !p->IsOption() && p->type != FF_TYPE_BOOLEAN) {
            error = "preset '" + source + "': '" + name + "' takes a number, not the text '" + valueText + "'";
            return false;
        }
        PresetEntry entry;
        entry.index = p->index;
        std::string why;
        if (p->IsText()) {
            if (!v.is_string()) {
                error = "preset '" + source + "': '" + name + "' takes text";
                return false;
            }
            entry.value.isText = true;
            entry.value.text = valueText;
        } else if (!ResolveParameterValue(*p, valueText, entry.value, why)) {
            error = "preset '" + source + "': " + why;
            return false;
        }
        out.push_back(entry);
    }
    return true;
}

bool LoadPreset(const std::string& path, const PluginInfoRecord& info, const std::vector<ParamInfo>& params,
                std::vector<PresetEntry>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "preset '" + path + "' cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParsePreset(text.str(), path, info, params, out, error);
}

bool ApplyPreset(const std::string& path, RenderSession& session, std::string& error) {
    std::vector<PresetEntry> entries;
    if (!LoadPreset(path, session.Info(), session.Parameters(), entries, error)) return false;
    for (const PresetEntry& e : entries) {
        if (!session.SetValue(e.index, e.value)) {
            error = "preset '" + path + "': " + session.Error();
            return false;
        }
    }
    return true;
}

}  // namespace zelhost

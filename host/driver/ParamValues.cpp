#include "host/driver/ParamValues.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace zelhost {

namespace {

// The whole text through a strtol-like conversion: no leading space, nothing left over, no
// overflow.
template <typename T, typename Convert>
bool ParseAll(const std::string& s, T& out, Convert convert) {
    if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) return false;
    char* end = nullptr;
    errno = 0;
    const T v = convert(s.c_str(), &end);
    if (errno != 0 || end != s.c_str() + s.size()) return false;
    out = v;
    return true;
}

// The same, and the number finite.
template <typename T, typename Convert>
bool ParseFinite(const std::string& s, T& out, Convert convert) {
    T v{};
    if (!ParseAll(s, v, convert) || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Straight to float (not through double), so that a value written with %.9g reads back bit for bit.
bool ParseFloat(const std::string& s, float& out) {
    return ParseFinite(s, out, [](const char* text, char** end) { return std::strtof(text, end); });
}

std::string Num(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t sub = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
        }
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

// Case, underscores, spaces and hyphens do not count: "sparks", "Leaf_Paper" and "leaf-paper"
// all mean a label written "Sparks" or "Leaf Paper".
std::string LooseKey(const std::string& s) {
    std::string k;
    for (char c : s)
        if (c != '_' && c != ' ' && c != '-')
            k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k;
}

// The label a mistyped one most plausibly meant, or null.
const ParamElement* NearestLabel(const ParamInfo& p, const std::string& text) {
    const ParamElement* best = nullptr;
    std::size_t bestDistance = std::string::npos;
    for (const auto& e : p.elements) {
        const std::size_t d =
            LooseKey(e.name) == LooseKey(text) ? 0 : EditDistance(Lower(text), Lower(e.name));
        if (d < bestDistance) {
            bestDistance = d;
            best = &e;
        }
    }
    if (best && bestDistance <= std::max<std::size_t>(2, text.size() / 3)) return best;
    return nullptr;
}

std::string LabelList(const ParamInfo& p) {
    std::string s;
    for (std::size_t e = 0; e < p.elements.size(); ++e) {
        if (e) s += ", ";
        s += "'" + p.elements[e].name + "'";
    }
    return s;
}

}  // namespace

bool ParseNumber(const std::string& text, double& out) {
    return ParseFinite(text, out, [](const char* t, char** end) { return std::strtod(t, end); });
}

bool ParseWholeNumber(const std::string& text, long& out) {
    return ParseAll(text, out, [](const char* t, char** end) { return std::strtol(t, end, 10); });
}

bool ParseSize(const std::string& text, int& width, int& height, std::string& error) {
    const auto x = text.find_first_of("xX");
    long w = 0, h = 0;
    if (x == std::string::npos || !ParseWholeNumber(text.substr(0, x), w) ||
        !ParseWholeNumber(text.substr(x + 1), h)) {
        error = "size '" + text + "' is not WIDTHxHEIGHT (for example 1280x720)";
        return false;
    }
    if (w < 1 || h < 1 || w > 16384 || h > 16384) {
        error = "size '" + text + "' is out of range: each side must be 1..16384";
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

bool SplitAssignment(const std::string& text, std::string& name, std::string& value, std::string& error) {
    const auto eq = text.find('=');
    if (eq == std::string::npos || eq == 0) {
        error = "'" + text + "' is not NAME=VALUE";
        return false;
    }
    name = text.substr(0, eq);
    value = text.substr(eq + 1);
    return true;
}

const ParamInfo* FindParameter(const std::vector<ParamInfo>& params, const std::string& name) {
    for (const auto& p : params)
        if (p.name == name) return &p;
    for (const auto& p : params)
        if (p.displayName == name) return &p;
    return nullptr;
}

std::string UnknownParameterMessage(const std::vector<ParamInfo>& params, const std::string& name) {
    std::string msg = "unknown parameter '" + name + "'";
    const ParamInfo* best = nullptr;
    std::size_t bestDistance = std::string::npos;
    for (const auto& p : params) {
        const std::size_t d = std::min(EditDistance(Lower(name), Lower(p.name)),
                                       EditDistance(Lower(name), Lower(p.displayName)));
        if (d < bestDistance) {
            bestDistance = d;
            best = &p;
        }
    }
    // Only suggest what is plausibly a typo: a third of the name may differ.
    if (best && bestDistance <= std::max<std::size_t>(2, name.size() / 3))
        msg += " (did you mean '" + best->name + "'?)";
    if (params.empty()) {
        msg += "; the plug-in has no parameters";
    } else {
        msg += "; parameters:";
        for (std::size_t i = 0; i < params.size(); ++i) msg += (i ? ", " : " ") + params[i].name;
    }
    return msg;
}

bool ResolveParameterValue(const ParamInfo& p, const std::string& text, ResolvedValue& out,
                           std::string& error) {
    out = ResolvedValue{};
    const std::string who = "parameter '" + p.name + "'";
    if (p.IsText()) {
        out.isText = true;
        out.text = text;
        return true;
    }
    if (p.IsOption() && !p.elements.empty()) {
        for (const auto& e : p.elements) {
            if (e.name == text) {
                out.value = e.value;
                return true;
            }
        }
        long index = -1;
        if (ParseWholeNumber(text, index) && index >= 0 &&
            static_cast<std::size_t>(index) < p.elements.size()) {
            out.value = p.elements[static_cast<std::size_t>(index)].value;
            return true;
        }
        const ParamElement* near = NearestLabel(p, text);
        error = who + " has no option '" + text + "'" +
                (near ? " (did you mean '" + near->name + "'?)" : std::string()) +
                "; options: " + LabelList(p) + " (or an index 0.." + std::to_string(p.elements.size() - 1) +
                ")";
        return false;
    }
    if (p.IsBoolean()) {
        const std::string t = Lower(text);
        if (t == "on" || t == "true" || t == "yes") {
            out.value = 1.0f;
            return true;
        }
        if (t == "off" || t == "false" || t == "no") {
            out.value = 0.0f;
            return true;
        }
    }
    float v = 0.0f;
    if (!ParseFloat(text, v)) {
        error =
            who + " takes a number" + std::string(p.IsBoolean() ? " or on/off" : "") + ", not '" + text + "'";
        return false;
    }
    if (p.type == FF_TYPE_INTEGER && v != std::floor(v)) {
        error = who + " takes a whole number, not '" + text + "'";
        return false;
    }
    const float lo = std::min(p.min, p.max), hi = std::max(p.min, p.max);
    if (v < lo || v > hi) {
        error = who + " value " + text + " is out of range " + Num(lo) + " .. " + Num(hi);
        return false;
    }
    out.value = v;
    return true;
}

const ParamInfo* ResolveNamedValue(const std::vector<ParamInfo>& params, const std::string& name,
                                   const std::string& text, ResolvedValue& out, std::string& error) {
    const ParamInfo* p = FindParameter(params, name);
    if (!p) {
        error = UnknownParameterMessage(params, name);
        return nullptr;
    }
    return ResolveParameterValue(*p, text, out, error) ? p : nullptr;
}

std::string FormatParameterValue(const ParamInfo& p, float value) {
    if (p.IsOption()) {
        const int e = p.ElementIndexOf(value);
        if (e >= 0) return p.elements[static_cast<std::size_t>(e)].name;
        const long rounded = std::lround(value);
        if (rounded >= 0 && static_cast<std::size_t>(rounded) < p.elements.size())
            return p.elements[static_cast<std::size_t>(rounded)].name;
        return Num(value);
    }
    if (p.IsBoolean()) return value > 0.5f ? "on" : "off";
    return Num(value);
}

std::string FormatRangeOrLabels(const ParamInfo& p) {
    if (p.IsText()) return "text";
    if (p.IsOption() && !p.elements.empty()) {
        std::string s;
        for (std::size_t e = 0; e < p.elements.size(); ++e) s += (e ? " | " : "") + p.elements[e].name;
        return s;
    }
    if (p.IsBoolean()) return "off | on";
    return Num(p.min) + " .. " + Num(p.max);
}

std::string FormatParameterTable(const std::vector<ParamInfo>& params) {
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"#", "name", "display name", "type", "range / labels", "default"});
    for (const auto& p : params) {
        rows.push_back({std::to_string(p.index), p.name, p.displayName, ParamTypeName(p.type),
                        FormatRangeOrLabels(p),
                        p.IsText() ? "'" + p.defaultText + "'" : FormatParameterValue(p, p.defaultValue)});
    }
    std::vector<std::size_t> width(rows[0].size(), 0);
    for (const auto& r : rows)
        for (std::size_t c = 0; c < r.size(); ++c) width[c] = std::max(width[c], r[c].size());
    std::ostringstream out;
    for (const auto& r : rows) {
        std::string line;
        for (std::size_t c = 0; c < r.size(); ++c) {
            line += r[c];
            if (c + 1 < r.size()) line += std::string(width[c] - r[c].size() + 2, ' ');
        }
        out << line << '\n';
    }
    return out.str();
}

}  // namespace zelhost

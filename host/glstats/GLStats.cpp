#include "host/glstats/GLStats.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/driver/ParamValues.h"

namespace zelhost {

namespace {

using nlohmann::json;

struct Row {
    const char* key;
    const char* label;
    int depth;
};

// The table's rows; GLCountKeys() is their keys.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"calls", "GL calls", 0},
        {"draws", "draws", 1},
        {"clears-copies", "clears, blits and copies", 1},
        {"queries", "state queries (glGet*, glIs*, glGetError, ...)", 1},
        {"name-lookups", "location look-ups by name", 2},
        {"uniforms", "uniform uploads", 1},
        {"uniforms-held", "the value the program already holds", 2},
        {"uniforms-as-last-frame", "the same as in the frame before", 2},
        {"uniforms-no-location", "to location -1 (ignored by GL)", 2},
        {"binds", "binds", 1},
        {"binds-already-set", "binding what is bound", 2},
        {"binds-unchecked", "not checked", 2},
        {"state-sets", "state set", 1},
        {"state-already-set", "to the value it has", 2},
        {"state-unchecked", "not checked", 2},
        {"objects-created-deleted", "objects created or deleted", 1},
        {"storage-specified", "storage (re)specified", 1},
        {"compiles-links", "compiles or links", 1},
        {"sync-points", "sync points (the caller waits for the GPU)", 1},
        {"other", "other", 1},
        {"already-set", "calls that set a value already set", 0},
    };
    return rows;
}

std::vector<std::pair<std::string, std::uint64_t>> MostFirst(const json& object) {
    std::vector<std::pair<std::string, std::uint64_t>> v;
    for (auto it = object.begin(); it != object.end(); ++it) v.emplace_back(it.key(), it.value().get<std::uint64_t>());
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return v;
}

// Splits a line into words; a word in double quotes may hold spaces.
bool Words(const std::string& line, std::vector<std::string>& out) {
    out.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i >= line.size() || line[i] == '#') break;
        std::string w;
        if (line[i] == '"') {
            const std::size_t end = line.find('"', i + 1);
            if (end == std::string::npos) return false;
            w = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) w += line[i++];
        }
        out.push_back(w);
    }
    return true;
}

bool Number(const std::string& s, std::uint64_t& v) {
    if (s.empty() || s.size() > 12 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    v = std::stoull(s);
    return true;
}

}  // namespace

std::uint64_t GLFrameStats::Count(const std::string& key) const {
    const auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
}

const std::vector<std::string>& GLCountKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (const Row& r : Rows()) k.emplace_back(r.key);
        return k;
    }();
    return keys;
}

bool ParseGLFrameStats(const std::string& text, GLFrameStats& out, std::string& error) {
    try {
        const json doc = json::parse(text);
        GLFrameStats s;
        s.frame = doc.at("frame").get<unsigned>();
        for (auto it = doc.at("counts").begin(); it != doc.at("counts").end(); ++it)
            s.counts[it.key()] = it.value().get<std::uint64_t>();
        for (const std::string& key : GLCountKeys()) {
            if (!s.counts.count(key)) {
                error = "the GL call counter's record has no count '" + key + "'";
                return false;
            }
        }
        s.queries = MostFirst(doc.at("queries"));
        s.functions = MostFirst(doc.at("functions"));
        for (const auto& line : doc.at("log")) s.log.push_back(line.get<std::string>());
        out = std::move(s);
        return true;
    } catch (const std::exception& e) {
        error = std::string("the GL call counter's record cannot be read: ") + e.what();
        return false;
    }
}

std::string FormatGLStatsTable(const std::string& title, const GLFrameStats& stats,
                               const std::map<std::string, std::uint64_t>* limits) {
    std::string o = title + "\n";
    char buf[256];
    std::snprintf(buf, sizeof buf, "%-52s %-24s %8s%s\n", "", "key", "calls", limits ? "     limit" : "");
    o += buf;
    for (const Row& r : Rows()) {
        const std::string label = std::string(static_cast<std::size_t>(r.depth) * 2, ' ') + r.label;
        const std::uint64_t n = stats.Count(r.key);
        std::snprintf(buf, sizeof buf, "%-52s %-24s %8llu", label.c_str(), r.key, static_cast<unsigned long long>(n));
        o += buf;
        if (limits) {
            const auto it = limits->find(r.key);
            if (it != limits->end()) {
                std::snprintf(buf, sizeof buf, "  %8llu%s", static_cast<unsigned long long>(it->second),
                              n > it->second ? "  OVER" : "");
                o += buf;
            }
        }
        o += "\n";
    }
    if (!stats.queries.empty()) {
        o += "state queries by call:\n";
        for (const auto& [key, n] : stats.queries) {
            std::snprintf(buf, sizeof buf, "  %6llu  %s\n", static_cast<unsigned long long>(n), key.c_str());
            o += buf;
        }
    }
    return o;
}

std::string FormatCallsPerFrame(const std::vector<std::pair<unsigned, std::uint64_t>>& calls) {
    std::string o;
    std::size_t groups = 0;
    for (std::size_t i = 0; i < calls.size();) {
        std::size_t j = i;
        while (j + 1 < calls.size() && calls[j + 1].second == calls[i].second && calls[j + 1].first == calls[j].first + 1)
            ++j;
        if (++groups > 12) {
            o += ", ...";
            break;
        }
        o += (o.empty() ? "" : ", ") + std::to_string(calls[i].second) +
             (i == j ? " (frame " + std::to_string(calls[i].first) + ")"
                     : " (frames " + std::to_string(calls[i].first) + "-" + std::to_string(calls[j].first) + ")");
        i = j + 1;
    }
    return o;
}

bool ParseGLBudget(const std::string& text, GLBudget& out, std::string& error) {
    GLBudget b;
    bool measured = false, limited = false;
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> w;
    int number = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (!Words(line, w)) return fail("a quote is not closed");
        if (w.empty()) continue;
        if (w[0] == "measure") {
            std::uint64_t frames = 0, frame = 0;
            std::string sizeError;
            if (w.size() != 6 || w[2] != "frames" || w[4] != "frame" ||
                !ParseSize(w[1], b.width, b.height, sizeError) || !Number(w[3], frames) || !Number(w[5], frame))
                return fail("write 'measure WIDTHxHEIGHT frames N frame F'");
            if (frames < 1 || frames > 100000 || frame >= frames)
                return fail("the measured frame must be one of the frames rendered (0 to frames - 1)");
            b.frames = static_cast<int>(frames);
            b.frame = static_cast<unsigned>(frame);
            measured = true;
        } else if (w[0] == "scene") {
            if (w.size() < 2) return fail("a scene needs a name");
            if (limited) return fail("the scenes come before the limits");
            for (const auto& s : b.scenes)
                if (s.name == w[1]) return fail("scene '" + w[1] + "' is named twice");
            GLBudgetScene scene;
            scene.name = w[1];
            for (std::size_t i = 2; i < w.size(); ++i) {
                std::string name, value, why;
                if (!SplitAssignment(w[i], name, value, why)) return fail("scene '" + w[1] + "': " + why);
                scene.sets.push_back(w[i]);
            }
            b.scenes.push_back(std::move(scene));
        } else {
            const auto& keys = GLCountKeys();
            if (std::find(keys.begin(), keys.end(), w[0]) == keys.end()) {
                std::string known;
                for (const auto& k : keys) known += (known.empty() ? "" : ", ") + k;
                return fail("'" + w[0] + "' is not a count; counts: " + known + " (or measure, scene)");
            }
            if (b.scenes.empty()) return fail("the scenes come before the limits");
            limited = true;
            if (w.size() != b.scenes.size() + 1)
                return fail("'" + w[0] + "' needs one limit per scene (" + std::to_string(b.scenes.size()) + "), not " +
                            std::to_string(w.size() - 1));
            for (std::size_t i = 1; i < w.size(); ++i) {
                if (w[i] == "-") continue;
                std::uint64_t v = 0;
                if (!Number(w[i], v)) return fail("'" + w[i] + "' is not a count (a whole number, or - for none)");
                if (b.scenes[i - 1].limits.count(w[0])) return fail("'" + w[0] + "' is limited twice");
                b.scenes[i - 1].limits[w[0]] = v;
            }
        }
    }
    if (!measured || b.scenes.empty()) {
        error = measured ? "the file names no scene" : "the file has no 'measure' line";
        return false;
    }
    out = std::move(b);
    return true;
}

bool LoadGLBudget(const std::string& path, GLBudget& out, std::string& error) {
    std::ifstream f(path);
    if (!f) {
        error = "cannot read the budget file '" + path + "'";
        return false;
    }
    std::stringstream text;
    text << f.rdbuf();
    if (!ParseGLBudget(text.str(), out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

std::vector<std::string> CheckGLBudget(const GLBudgetScene& scene, const GLFrameStats& stats) {
    std::vector<std::string> over;
    for (const std::string& key : GLCountKeys()) {
        const auto it = scene.limits.find(key);
        if (it == scene.limits.end()) continue;
        const std::uint64_t n = stats.Count(key);
        if (n > it->second)
            over.push_back(key + ": " + std::to_string(n) + " calls, the limit is " + std::to_string(it->second));
    }
    return over;
}

}  // namespace zelhost

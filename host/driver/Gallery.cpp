#include "host/driver/Gallery.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/driver/PluginHints.h"
#include "host/driver/RenderSession.h"
#include "host/gl/GLContext.h"
#include "host/media/InputSource.h"
#include "host/media/Sheet.h"
#include "host/media/Folders.h"

namespace zelhost {

namespace {

GalleryPanel Panel(const ParamInfo& p, const std::string& caption, float value) {
    GalleryPanel panel;
    panel.caption = caption;
    panel.value.value = value;
    panel.isDefault = value == p.defaultValue;
    return panel;
}

std::string Escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Percent(double share) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f%%", share * 100.0);
    return buf;
}

std::string Seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", s);
    return buf;
}

std::string Folder(const std::string& file) {
    const auto slash = file.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

bool ReadText(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "'" + path + "' cannot be read";
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

bool WriteTextAtomic(const std::string& path, const std::string& text, std::string& error) {
    const std::string temp = path + ".part";
    {
        std::ofstream out(temp, std::ios::binary);
        out << text;
        if (!out) {
            error = "cannot write '" + temp + "'";
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot rename '" + temp + "' to '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

int GallerySheet::Failed() const {
    int n = 0;
    for (const GalleryPanel& p : panels) n += p.failure.empty() ? 0 : 1;
    return n;
}

int GalleryResult::FailedPanels() const {
    int n = 0;
    for (const GallerySheet& s : sheets) n += s.Failed();
    return n;
}

std::vector<GalleryPanel> GalleryPanelsFor(const ParamInfo& p) {
    std::vector<GalleryPanel> panels;
    if (p.IsText() || p.type == FF_TYPE_BUFFER) return panels;
    if (p.IsOption()) {
        for (const ParamElement& e : p.elements) panels.push_back(Panel(p, e.name, e.value));
        return panels;
    }
    if (p.IsBoolean()) {
        panels.push_back(Panel(p, "off", 0.0f));
        panels.push_back(Panel(p, "on", 1.0f));
        return panels;
    }
    // The ends, and the default between them; a default at an end is named at that end.
    const float def = p.defaultValue;
    panels.push_back(Panel(p, "min " + FormatParameterValue(p, p.min), p.min));
    if (def != p.min && def != p.max)
        panels.push_back(Panel(p, "default " + FormatParameterValue(p, def), def));
    if (p.max != p.min) panels.push_back(Panel(p, "max " + FormatParameterValue(p, p.max), p.max));
    for (GalleryPanel& q : panels)
        if (q.isDefault && q.caption.rfind("default", 0) != 0) q.caption += " (default)";
    return panels;
}

std::string GallerySheetFileName(std::size_t position, const std::string& name,
                                 const std::string& extension) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02zu_", position);
    std::string safe;
    for (const char c : name) {
        const bool keep = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        safe += keep ? c : '_';
    }
    return prefix + safe + "." + extension;
}

double DifferingShare(const Image& a, const Image& b, int tolerance) {
    if (a.width != b.width || a.height != b.height || a.Empty()) return 1.0;
    std::size_t differing = 0;
    const std::size_t pixels = static_cast<std::size_t>(a.width) * a.height;
    for (std::size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 4; ++c) {
            if (std::abs(int(a.rgba[i * 4 + c]) - int(b.rgba[i * 4 + c])) > tolerance) {
                ++differing;
                break;
            }
        }
    }
    return static_cast<double>(differing) / static_cast<double>(pixels);
}


bool ParseGalleryScene(const std::string& text, const std::string& source, const ParamInfo& param,
                       const PluginInfoRecord& info, const std::vector<ParamInfo>& params, GalleryScene& out,
                       std::string& error) {
    using nlohmann::json;
    out = GalleryScene{};
    out.file = source;
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        error = "scene '" + source + "' is not valid JSON: " + e.what();
        return false;
    }
    if (!doc.is_object()) {
        error = "scene '" + source + "' is not a JSON object";
        return false;
    }
    // The values: read as a preset is, with its checks and messages.
    json preset = json::object();
    if (doc.contains("plugin")) preset["plugin"] = doc["plugin"];
    preset["parameters"] = doc.contains("parameters") ? doc["parameters"] : json::object();
    if (!ParsePreset(preset.dump(), source, info, params, out.preset, error)) return false;
    for (const PresetEntry& e : out.preset) {
        if (e.index == param.index) {
            error = "scene '" + source + "' sets '" + param.name + "', the parameter its sheet shows at each value";
            return false;
        }
    }
    if (!doc.contains("gallery")) return true;
    const json& g = doc["gallery"];
    if (!g.is_object()) {
        error = "scene '" + source + "': \"gallery\" is not an object";
        return false;
    }
    const auto bad = [&](const std::string& key, const std::string& what) {
        error = "scene '" + source + "': \"" + key + "\" " + what;
        return false;
    };
    for (const auto& item : g.items()) {
        const std::string& key = item.key();
        const json& v = item.value();
        if (key == "values") {
            if (!v.is_array() || v.empty() || v.size() > 12) return bad(key, "takes a list of 1 to 12 values");
            if (param.IsText() || param.type == FF_TYPE_BUFFER) return bad(key, "cannot show a text or buffer parameter");
            for (const json& value : v) {
                std::string text, why;
                if (value.is_number()) {
                    char buf[48];
                    std::snprintf(buf, sizeof buf, "%.9g", value.get<double>());
                    text = buf;
                } else if (value.is_string()) {
                    text = value.get<std::string>();
                } else {
                    return bad(key, "takes numbers or labels");
                }
                GalleryPanel panel;
                if (!ResolveParameterValue(param, text, panel.value, why))
                    return bad(key, "holds a value '" + param.name + "' cannot take: " + why);
                panel.isDefault = panel.value.value == param.defaultValue;
                const std::string shown = FormatParameterValue(param, panel.value.value);
                // Named as GalleryPanelsFor names them: an end, the default between the ends.
                const bool end = panel.value.value == param.min || panel.value.value == param.max;
                panel.caption = param.IsOption() || param.IsBoolean() ? shown
                                : panel.value.value == param.min      ? "min " + shown
                                : panel.value.value == param.max      ? "max " + shown
                                : panel.isDefault                     ? "default " + shown
                                                                      : shown;
                if (panel.isDefault && end && !param.IsOption() && !param.IsBoolean()) panel.caption += " (default)";
                out.panels.push_back(panel);
            }
        } else if (key == "about") {
            if (!v.is_string()) return bad(key, "takes text");
            out.about = v.get<std::string>();
        } else if (key == "size") {
            std::string why;
            if (!v.is_string() || !ParseSize(v.get<std::string>(), out.width, out.height, why))
                return bad(key, "takes a size such as \"384x216\"");
        } else if (key == "fps") {
            if (!v.is_number() || !(v.get<double>() > 0.0) || v.get<double>() > 1000.0)
                return bad(key, "takes a frame rate above 0 (at most 1000)");
            out.fps = v.get<double>();
        } else if (key == "moments") {
            if (!v.is_array() || v.empty() || v.size() > 12) return bad(key, "takes a list of 1 to 12 times in seconds");
            for (const json& m : v) {
                if (!m.is_number() || m.get<double>() < 0.0 || m.get<double>() > 60.0)
                    return bad(key, "takes times from 0 to 60 seconds");
                if (!out.moments.empty() && m.get<double>() <= out.moments.back())
                    return bad(key, "takes times in ascending order");
                out.moments.push_back(m.get<double>());
            }
        } else if (key == "exposure") {
            if (!v.is_number() || !(v.get<double>() > 0.0) || v.get<double>() > 10.0)
                return bad(key, "takes a time above 0 and at most 10 seconds");
            out.exposure = v.get<double>();
        } else if (key == "input") {
            if (!v.is_string() || v.get<std::string>().empty()) return bad(key, "takes a file or folder name");
            const std::string path = v.get<std::string>();
            out.input = path[0] == '/' ? path : Folder(source) + "/" + path;
            out.inputName = path;  // where the scenes are is the reader's business, not the index's
        } else if (key == "backdrop") {
            if (!v.is_string() || (v != "black" && v != "grey")) return bad(key, "is \"black\" or \"grey\"");
            out.greyBackdrop = v == "grey";
        } else if (key == "columns") {
            if (!v.is_number_integer() || v.get<int>() < 1 || v.get<int>() > 12)
                return bad(key, "takes a whole number from 1 to 12");
            out.columns = v.get<int>();
        } else {
            return bad(key, "is not a key of a scene (about, values, size, fps, moments, exposure, input, backdrop, columns)");
        }
    }
    return true;
}

bool LoadGalleryScenes(const std::string& folder, const PluginInfoRecord& info,
                       const std::vector<ParamInfo>& params, std::map<std::string, GalleryScene>& out,
                       std::string& error) {
    out.clear();
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
        error = "scene folder '" + folder + "' cannot be read: " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() > 5 && n[0] != '.' && n.compare(n.size() - 5, 5, ".json") == 0) names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        const std::string file = folder + "/" + n, name = n.substr(0, n.size() - 5);
        const ParamInfo* param = nullptr;
        for (const ParamInfo& p : params)
            if (p.name == name) param = &p;
        if (!param) {
            error = "scene '" + file + "' is named after no parameter of '" + info.name + "' (" +
                    UnknownParameterMessage(params, name) + ")";
            return false;
        }
        std::string text;
        if (!ReadText(file, text, error)) return false;
        if (!ParseGalleryScene(text, file, *param, info, params, out[name], error)) return false;
    }
    return true;
}

Image FailedPanelPicture(int width, int height) {
    Image picture(width, height);
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
        picture.rgba[i] = 96;
        picture.rgba[i + 1] = 18;
        picture.rgba[i + 2] = 22;
        picture.rgba[i + 3] = 255;
    }
    const unsigned char ink[3] = {255, 210, 200};
    const std::string word = "failed";
    const int scale = std::max(1, std::min(width / (TextWidth(word, 1) + 4), height / (TextHeight(1) * 3)));
    DrawText(picture, (width - TextWidth(word, scale)) / 2, (height - TextHeight(scale)) / 2, word, scale, ink);
    return picture;
}

std::string GalleryIndexHtml(const GalleryResult& result, const GalleryOptions& options) {
    std::ostringstream h;
    const std::string title = result.info.name + " (" + result.info.id + "): a picture for every parameter";
    char moment[128];
    std::snprintf(moment, sizeof moment, "frame %d at %g fps (host time %.3f s), %dx%d", options.frames - 1,
                  options.fps, (options.frames - 1) / options.fps, options.width, options.height);
    std::string inputs;
    for (const std::string& i : options.inputs) inputs += (inputs.empty() ? "" : " and ") + i;
    h << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" << Escape(title)
      << "</title>\n<style>\nbody{font-family:sans-serif;background:#1d1e22;color:#ddd;margin:2em}\n"
         "table{border-collapse:collapse}td,th{border-bottom:1px solid #444;padding:.4em .8em;"
         "text-align:left;vertical-align:top}\nimg{max-width:100%}\ncode{color:#fc9}\n"
         ".about{font-size:110%;color:#fff}.scene{color:#aaa}.failed{color:#f87}\n</style>\n</head>\n"
         "<body>\n<h1>"
      << Escape(title) << "</h1>\n<p>Unless a sheet says otherwise, every panel shows the same moment of the same input: "
      << Escape(moment) << ", input: "
      << Escape(inputs.empty() ? std::string("the synthetic performer") : inputs)
      << ". Each was rendered by a fresh instance from host time 0, every parameter its sheet does not "
         "name at its default.</p>\n";
    const int failed = result.FailedPanels();
    if (failed > 0)
        h << "<p class=\"failed\">Incomplete: " << Escape(CountOf(failed, "panel")) << " could not be rendered "
          << "(marked &ldquo;failed&rdquo; on " << (failed == 1 ? "its sheet" : "their sheets") << ", listed below).</p>\n";
    h << "<table>\n<tr><th>#</th><th>name</th><th>display name</th><th>kind</th>"
         "<th>range or labels</th><th>default</th><th>changes the picture</th></tr>\n";
    for (std::size_t i = 0; i < result.sheets.size(); ++i) {
        const GallerySheet& s = result.sheets[i];
        const ParamInfo& p = s.param;
        const std::string def =
            p.IsText() ? "'" + p.defaultText + "'" : FormatParameterValue(p, p.defaultValue);
        h << "<tr id=\"" << Escape(p.name) << "\"><td>" << p.index << "</td><td><code>" << Escape(p.name)
          << "</code></td><td>" << Escape(p.displayName) << "</td><td>" << ParamTypeName(p.type)
          << "</td><td>" << Escape(FormatRangeOrLabels(p)) << "</td><td>" << Escape(def) << "</td><td>"
          << (s.file.empty() ? std::string("not shown") : Percent(s.changed) + " of pixels")
          << "</td></tr>\n";
        if (s.file.empty() && s.scene.about.empty()) continue;
        h << "<tr><td></td><td colspan=\"6\">";
        if (!s.scene.about.empty()) h << "<p class=\"about\">" << Escape(s.scene.about) << "</p>";
        if (!s.scene.file.empty() && !s.setting.frames.empty()) {
            const GallerySetting& g = s.setting;
            std::string when;
            for (std::size_t k = 0; k < g.frames.size(); ++k)
                when += (k ? (k + 1 == g.frames.size() ? " and " : ", ") : "") + Seconds(g.frames[k] / g.fps);
            char size[64];
            std::snprintf(size, sizeof size, "%dx%d, %g fps", g.width, g.height, g.fps);
            h << "<p class=\"scene\">Shown at " << Escape(when) << " (" << size << ")"
              << (g.frames.size() > 1 ? ", a row of moments per value" : "")
              << (g.exposureFrames > 0 ? ", each beside a long exposure: the mean of the frames of the " +
                                             Seconds(g.exposureFrames / g.fps) + " up to it"
                                       : std::string())
              << (s.sceneText.empty() ? std::string() : ", with " + Escape(s.sceneText))
              << (g.inputName.empty() ? std::string() : ", input " + Escape(g.inputName))
              << (g.greyBackdrop ? ", laid over mid grey so that dark details show" : "") << ".</p>";
        }
        if (!s.file.empty()) {
            h << "<img src=\"" << Escape(s.file) << "\" alt=\"" << Escape(p.name) << ":";
            for (const GalleryPanel& q : s.panels) h << " " << Escape(q.caption) << ";";
            h << "\">";
        }
        for (const GalleryPanel& q : s.panels)
            if (!q.failure.empty())
                h << "<p class=\"failed\">" << Escape(q.caption) << ": failed: " << Escape(q.failure) << "</p>";
        h << "</td></tr>\n";
    }
    h << "</table>\n</body>\n</html>\n";
    return h.str();
}

namespace {

// The frames of one sheet's inputs, made once per setting and shared by its panels.
struct SheetInputs {
    std::string key;
    std::vector<std::vector<Image>> frames;  // [input][frame]
    std::string label;
};

bool MakeSheetInputs(const GallerySetting& g, int inputCount, const std::vector<std::string>& given,
                     SheetInputs& out, std::string& error) {
    const int last = g.frames.back();
    std::string key = g.input + "|" + std::to_string(g.width) + "x" + std::to_string(g.height) + "|" +
                      std::to_string(g.fps) + "|" + std::to_string(last);
    for (const std::string& i : given) key += "|" + i;
    if (key == out.key) return true;
    out = SheetInputs{};
    for (int i = 0; i < inputCount; ++i) {
        // The first input is the scene's, else the gallery's, else the performer; a mixer's second
        // is the gallery's second, else the synthetic backdrop.
        const std::string path = i == 0 && !g.input.empty() ? g.input
                                 : static_cast<std::size_t>(i) < given.size() ? given[static_cast<std::size_t>(i)]
                                                                              : std::string();
        std::unique_ptr<InputSource> source =
            !path.empty() ? OpenInputSource(path, last + 1, g.fps, error)
            : i == 0      ? MakeSyntheticSource(g.width, g.height)
                          : MakeSyntheticBackdropSource(g.width, g.height);
        if (!source) return false;
        out.label += (out.label.empty() ? "" : " + ") + source->Describe();
        std::vector<Image> frames(static_cast<std::size_t>(last + 1));
        for (int f = 0; f <= last; ++f)
            if (!source->Frame(f, RenderSession::HostTime(f, g.fps), frames[static_cast<std::size_t>(f)], error))
                return false;
        out.frames.push_back(std::move(frames));
    }
    out.key = key;
    return true;
}

std::string SceneText(const GalleryScene& scene, const std::vector<ParamInfo>& params) {
    std::string text;
    for (const PresetEntry& e : scene.preset) {
        const ParamInfo& p = params[e.index];
        const std::string v = e.value.isText ? "'" + e.value.text + "'" : FormatParameterValue(p, e.value.value);
        text += (text.empty() ? "" : ", ") + p.name + " " + v;
    }
    return text;
}

bool WriteMarker(const std::string& outDir, const std::string& text, std::string& error) {
    std::ofstream marker(outDir + "/INCOMPLETE", std::ios::binary | std::ios::trunc);
    marker << text;
    if (!marker.flush()) {
        error = "cannot write into output folder '" + outDir + "'";
        return false;
    }
    return true;
}

}  // namespace

GalleryOutcome RenderGallery(const std::string& pluginPath, const GalleryOptions& options, const std::string& outDir,
                             GalleryResult& result, std::string& error,
                             const std::function<void(const std::string&)>& progress) {
    result = GalleryResult{};
    if (options.frames < 1 || options.width < 1 || options.height < 1 || options.fps <= 0.0) {
        error = "gallery needs at least one frame and a positive size and frame rate";
        return GalleryOutcome::Refused;
    }
    // Read as the plug-in loads: asked before loading.
    ApplyPluginHints(PluginHints{});

    // One context for all the instances: each session renders in it and leaves it alive.
    HostGLContext context;
    if (!context.Create(4, 1)) {
        error = "cannot create an OpenGL 4.1 core context: " + context.Error();
        return GalleryOutcome::Failed;
    }
    SessionOptions session;
    session.width = options.width;
    session.height = options.height;
    session.fps = options.fps;
    session.bpm = options.bpm;
    session.useCurrentContext = true;

    RenderSession probe;
    if (!probe.Open(pluginPath)) {
        error = probe.Error();
        return probe.FileRefused() ? GalleryOutcome::Refused : GalleryOutcome::Failed;
    }
    if (!probe.Start(session)) {  // display names as an instance answers them
        error = probe.Error();
        return GalleryOutcome::Failed;
    }
    result.info = probe.Info();
    const std::vector<ParamInfo> params = probe.Parameters();
    const int inputCount = probe.InputCount();
    probe.Close();
    if (static_cast<int>(options.inputs.size()) > std::max(inputCount, 1)) {
        error = "'" + result.info.name + "' takes " + CountOf(inputCount, "input") + ", not " +
                std::to_string(options.inputs.size());
        return GalleryOutcome::Refused;
    }
    std::map<std::string, GalleryScene> scenes;
    if (!options.scenes.empty() && !LoadGalleryScenes(options.scenes, result.info, params, scenes, error))
        return GalleryOutcome::Refused;

    // Where each sheet is shown; its inputs are checked before anything is rendered.
    const auto settingFor = [&](const GalleryScene* scene) {
        GallerySetting g;
        g.width = scene && scene->width > 0 ? scene->width : options.width;
        g.height = scene && scene->width > 0 ? scene->height : options.height;
        g.fps = scene && scene->fps > 0.0 ? scene->fps : options.fps;
        if (scene && !scene->moments.empty()) {
            for (double m : scene->moments) {
                const int f = static_cast<int>(std::lround(m * g.fps));
                if (g.frames.empty() || f > g.frames.back()) g.frames.push_back(f);
            }
        } else {
            g.frames.push_back(scene && scene->fps > 0.0
                                   ? static_cast<int>(std::lround((options.frames - 1) / options.fps * g.fps))
                                   : options.frames - 1);
        }
        if (scene && scene->exposure > 0.0)
            g.exposureFrames = std::max(2, static_cast<int>(std::lround(scene->exposure * g.fps)));
        g.input = scene ? scene->input : std::string();
        g.inputName = scene ? scene->inputName : std::string();
        if (g.input.empty() && !options.inputs.empty()) g.input = g.inputName = options.inputs[0];
        g.greyBackdrop = scene && scene->greyBackdrop;
        return g;
    };
    for (const auto& item : scenes) {
        if (item.second.input.empty()) continue;
        std::unique_ptr<InputSource> check = OpenInputSource(item.second.input, 1, options.fps, error);
        if (!check) return GalleryOutcome::Refused;
    }
    for (const std::string& input : options.inputs) {
        std::unique_ptr<InputSource> check = OpenInputSource(input, 1, options.fps, error);
        if (!check) return GalleryOutcome::Refused;
    }
    if (!MakeDirs(outDir, error)) return GalleryOutcome::Failed;
    if (!WriteMarker(outDir, "zel-render is writing this gallery\n", error)) return GalleryOutcome::Failed;
    const auto stop = [&](GalleryOutcome outcome) {
        std::string ignored;
        WriteMarker(outDir, "this gallery did not finish: " + error + "\n", ignored);
        return outcome;
    };

    const std::string extension = options.jpegQuality > 0 ? "jpg" : "png";
    SheetInputs inputs;
    for (std::size_t i = 0; i < params.size(); ++i) {
        GallerySheet sheet;
        sheet.param = params[i];
        const auto found = scenes.find(params[i].name);
        const GalleryScene* scene = found == scenes.end() ? nullptr : &found->second;
        sheet.panels = scene && !scene->panels.empty() ? scene->panels : GalleryPanelsFor(params[i]);
        if (scene) {
            sheet.scene = *scene;
            sheet.sceneText = SceneText(*scene, params);
        }
        sheet.setting = settingFor(scene);
        const GallerySetting& g = sheet.setting;
        std::vector<SheetCell> cells;
        if (!sheet.panels.empty()) {
            if (!MakeSheetInputs(g, inputCount, options.inputs, inputs, error)) return stop(GalleryOutcome::Failed);
            SessionOptions so = session;
            so.width = g.width;
            so.height = g.height;
            so.fps = g.fps;
            // The cells of a value, in order: each moment, and its exposure beside it.
            const int perMoment = g.exposureFrames > 0 ? 2 : 1;
            std::vector<std::vector<Image>> shown;  // [panel][cell]; empty for a failed panel
            for (GalleryPanel& panel : sheet.panels) {
                std::vector<Image> stills;
                std::vector<std::vector<std::uint32_t>> sums(g.exposureFrames > 0 ? g.frames.size() : 0);
                std::vector<int> summed(sums.size(), 0);
                RenderSession s;
                bool ok = s.Open(pluginPath);
                if (ok && scene)
                    for (const PresetEntry& e : scene->preset) s.SetValue(e.index, e.value);
                ok = ok && s.SetValue(params[i].index, panel.value) && s.Start(so);
                Image out;
                for (int f = 0; ok && f <= g.frames.back(); ++f) {
                    std::vector<const Image*> frame;
                    for (const auto& input : inputs.frames) frame.push_back(&input[static_cast<std::size_t>(f)]);
                    ok = s.RenderFrame(f, frame, out);
                    if (!ok) break;
                    // What a host shows: the premultiplied output over black (or, for dark details,
                    // as it is, over the sheet's grey).
                    const Image picture = g.greyBackdrop ? out : ComposeForFile(out, Background::Black);
                    for (std::size_t m = 0; m < sums.size(); ++m) {
                        if (f > g.frames[m] || f <= g.frames[m] - g.exposureFrames) continue;
                        if (sums[m].empty()) sums[m].assign(picture.rgba.size(), 0);
                        for (std::size_t b = 0; b < picture.rgba.size(); ++b) sums[m][b] += picture.rgba[b];
                        ++summed[m];
                    }
                    if (std::find(g.frames.begin(), g.frames.end(), f) != g.frames.end()) stills.push_back(picture);
                }
                if (!ok) panel.failure = s.Error().empty() ? std::string("the plug-in failed") : s.Error();
                s.Close();
                std::vector<Image> panelCells;
                for (std::size_t m = 0; m < g.frames.size(); ++m) {
                    const std::string when = perMoment * g.frames.size() > 1
                                                 ? ", " + Seconds(g.frames[m] / g.fps)
                                                 : std::string();
                    const std::string failed = ok ? "" : ": failed";
                    cells.push_back({panel.caption + when + failed,
                                     ok ? stills[m] : FailedPanelPicture(g.width, g.height)});
                    if (ok) panelCells.push_back(stills[m]);
                    if (perMoment == 1) continue;
                    Image exposure = ok ? stills[m] : FailedPanelPicture(g.width, g.height);
                    if (ok)
                        for (std::size_t b = 0; b < exposure.rgba.size(); ++b)
                            exposure.rgba[b] = static_cast<std::uint8_t>(
                                (sums[m][b] + static_cast<std::uint32_t>(summed[m] / 2)) /
                                static_cast<std::uint32_t>(summed[m]));
                    char span[64];
                    std::snprintf(span, sizeof span, ", %.3g s exposure", summed[m] > 0 ? summed[m] / g.fps
                                                                                         : g.exposureFrames / g.fps);
                    cells.push_back({panel.caption + span + failed, exposure});
                    if (ok) panelCells.push_back(exposure);
                }
                shown.push_back(std::move(panelCells));
            }
            std::size_t first = 0;
            while (first < shown.size() && shown[first].empty()) ++first;
            for (std::size_t k = first + 1; k < shown.size(); ++k)
                for (std::size_t m = 0; m < shown[k].size(); ++m)
                    sheet.changed = std::max(sheet.changed, DifferingShare(shown[first][m], shown[k][m]));
            sheet.file = GallerySheetFileName(i, params[i].name, extension);
            const int perRow = perMoment * g.frames.size() > 1 ? perMoment * static_cast<int>(g.frames.size())
                               : scene && scene->columns > 0 ? scene->columns
                                                              : std::max(1, options.columns);
            const int columns = std::min<int>(perRow, static_cast<int>(cells.size()));
            const Image picture = ComposeSheet(PlanSheet(cells, columns), cells);
            const std::string path = outDir + "/" + sheet.file;
            const bool written = options.jpegQuality > 0
                                     ? WriteJpegAtomic(path, picture, options.jpegQuality, error)
                                     : WritePngAtomic(path, picture, error);
            if (!written) return stop(GalleryOutcome::Failed);
        }
        if (progress) {
            std::string line = params[i].name + ": ";
            if (cells.empty()) {
                line += std::string("not shown (") + ParamTypeName(params[i].type) + ")";
            } else {
                line += CountOf(static_cast<long long>(sheet.panels.size()), "panel");
                if (g.frames.size() > 1) line += " at " + CountOf(static_cast<long long>(g.frames.size()), "moment");
                if (g.exposureFrames > 0) line += " with exposures";
                line += ", " + Percent(sheet.changed) + " of pixels change, " + sheet.file;
                if (sheet.Failed() > 0) line += " (" + CountOf(sheet.Failed(), "panel") + " failed)";
            }
            progress(line);
        }
        result.sheets.push_back(std::move(sheet));
    }
    if (!WriteTextAtomic(outDir + "/index.html", GalleryIndexHtml(result, options), error))
        return stop(GalleryOutcome::Failed);
    const int failed = result.FailedPanels();
    if (failed == 0) {
        ::unlink((outDir + "/INCOMPLETE").c_str());
        return GalleryOutcome::Done;
    }
    std::string list;
    for (const GallerySheet& s : result.sheets)
        for (const GalleryPanel& p : s.panels)
            if (!p.failure.empty()) list += "  " + s.param.name + " at " + p.caption + ": " + p.failure + "\n";
    error = CountOf(failed, "panel") + " could not be rendered (marked \"failed\" on " +
            (failed == 1 ? "its sheet" : "their sheets") + " and in index.html)";
    if (!WriteMarker(outDir, "this gallery is incomplete: " + error + ":\n" + list, error)) return GalleryOutcome::Failed;
    return GalleryOutcome::Incomplete;
}

namespace {

bool IsSheetFile(const std::string& n) {
    if (n.size() < 8 || !std::isdigit(static_cast<unsigned char>(n[0])) ||
        !std::isdigit(static_cast<unsigned char>(n[1])) || n[2] != '_')
        return false;
    const auto dot = n.rfind('.');
    return dot != std::string::npos && (n.substr(dot) == ".png" || n.substr(dot) == ".jpg");
}

bool GalleryFiles(const std::string& folder, std::vector<std::string>& files, std::string& error) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
        error = "gallery folder '" + folder + "' cannot be read: " + std::strerror(errno);
        return false;
    }
    while (const dirent* e = ::readdir(d))
        if (IsSheetFile(e->d_name)) files.push_back(e->d_name);
    ::closedir(d);
    std::sort(files.begin(), files.end());
    return true;
}

// The index with every "12.3% of pixels" made "…% of pixels": those figures follow the pixels,
// which CompareSheets judges; the rest of the text must be the same.
std::string IndexWithoutFigures(const std::string& html) {
    std::string out;
    std::size_t i = 0;
    const std::string tail = "% of pixels";
    while (i < html.size()) {
        const std::size_t at = html.find(tail, i);
        if (at == std::string::npos) {
            out += html.substr(i);
            break;
        }
        std::size_t start = at;
        while (start > i && (std::isdigit(static_cast<unsigned char>(html[start - 1])) || html[start - 1] == '.'))
            --start;
        out += html.substr(i, start - i) + "…" + tail;
        i = at + tail.size();
    }
    return out;
}

}  // namespace

bool CompareGalleries(const std::string& stored, const std::string& fresh, std::vector<std::string>& report,
                      bool& matches, std::string& error) {
    report.clear();
    matches = true;
    std::vector<std::string> a, b;
    if (!GalleryFiles(stored, a, error) || !GalleryFiles(fresh, b, error)) return false;
    for (const std::string& n : a) {
        if (!std::binary_search(b.begin(), b.end(), n)) {
            report.push_back(n + ": stored, but the fresh render has no such sheet");
            matches = false;
        }
    }
    for (const std::string& n : b) {
        if (!std::binary_search(a.begin(), a.end(), n)) {
            report.push_back(n + ": rendered, but not stored");
            matches = false;
            continue;
        }
        Image x, y;
        std::string why;
        if (!LoadImageFileAsStored(stored + "/" + n, x, why) || !LoadImageFileAsStored(fresh + "/" + n, y, why)) {
            report.push_back(n + ": " + why);
            matches = false;
            continue;
        }
        const SheetDifference d = CompareSheets(x, y);
        report.push_back(n + ": " + (d.Holds() ? "ok, " : "DIFFERS, ") + d.Describe());
        matches = matches && d.Holds();
    }
    std::string x, y, why;
    const bool readX = ReadText(stored + "/index.html", x, why), readY = ReadText(fresh + "/index.html", y, why);
    if (!readX || !readY) {
        report.push_back(std::string("index.html: ") + (readX ? "not rendered" : "not stored"));
        matches = false;
    } else if (IndexWithoutFigures(x) != IndexWithoutFigures(y)) {
        // The first line that differs says what.
        std::istringstream sx(IndexWithoutFigures(x)), sy(IndexWithoutFigures(y));
        std::string lx, ly;
        while (std::getline(sx, lx) && std::getline(sy, ly) && lx == ly) {
        }
        report.push_back("index.html: DIFFERS; stored: " + lx.substr(0, 160) + " / fresh: " + ly.substr(0, 160));
        matches = false;
    } else {
        report.push_back("index.html: ok (but for its figures)");
    }
    return true;
}

}  // namespace zelhost

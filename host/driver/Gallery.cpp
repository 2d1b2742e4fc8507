#include "host/driver/Gallery.h"

#include <sys/stat.h>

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

std::string GalleryIndexHtml(const GalleryResult& result, const GalleryOptions& options) {
    std::ostringstream h;
    const std::string title = result.info.name + " (" + result.info.id + "): a picture for every parameter";
    char moment[128];
    std::snprintf(moment, sizeof moment, "frame %d at %g fps (host time %.3f s), %dx%d", options.frames - 1,
                  options.fps, (options.frames - 1) / options.fps, options.width, options.height);
    h << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" << Escape(title)
      << "</title>\n<style>\nbody{font-family:sans-serif;background:#1d1e22;color:#ddd;margin:2em}\n"
         "table{border-collapse:collapse}td,th{border-bottom:1px solid #444;padding:.4em .8em;"
         "text-align:left;vertical-align:top}\nimg{max-width:100%}\ncode{color:#fc9}\n</style>\n</head>\n"
         "<body>\n<h1>"
      << Escape(title) << "</h1>\n<p>Every panel shows the same moment of the same input: " << Escape(moment)
      << ", input: " << Escape(options.input.empty() ? std::string("the synthetic performer") : options.input)
      << ". Each was rendered by a fresh instance from host time 0, every other parameter at its "
         "default.</p>\n<table>\n<tr><th>#</th><th>name</th><th>display name</th><th>kind</th>"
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
        if (!s.file.empty()) {
            h << "<tr><td></td><td colspan=\"6\"><img src=\"" << Escape(s.file) << "\" alt=\""
              << Escape(p.name) << ":";
            for (const GalleryPanel& q : s.panels) h << " " << Escape(q.caption) << ";";
            h << "\"></td></tr>\n";
        }
    }
    h << "</table>\n</body>\n</html>\n";
    return h.str();
}

bool RenderGallery(const std::string& pluginPath, const GalleryOptions& options, const std::string& outDir,
                   GalleryResult& result, std::string& error,
                   const std::function<void(const std::string&)>& progress) {
    result = GalleryResult{};
    if (options.frames < 1 || options.width < 1 || options.height < 1 || options.fps <= 0.0) {
        error = "gallery needs at least one frame and a positive size and frame rate";
        return false;
    }
    // Read as the plug-in loads: asked before loading.
    ApplyPluginHints(PluginHints{});

    // The input frames are the same for every panel: made once.
    std::unique_ptr<InputSource> source = options.input.empty()
                                              ? MakeSyntheticSource(options.width, options.height)
                                              : OpenInputSource(options.input, options.frames, options.fps, error);
    if (!source) return false;
    std::vector<Image> inputs(static_cast<std::size_t>(options.frames));
    for (int f = 0; f < options.frames; ++f)
        if (!source->Frame(f, RenderSession::HostTime(f, options.fps), inputs[f], error)) return false;

    // One context for all the instances: each session renders in it and leaves it alive.
    HostGLContext context;
    if (!context.Create(4, 1)) {
        error = "cannot create an OpenGL 4.1 core context: " + context.Error();
        return false;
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
        return false;
    }
    if (!probe.Start(session)) {  // display names as an instance answers them
        error = probe.Error();
        return false;
    }
    result.info = probe.Info();
    const std::vector<ParamInfo> params = probe.Parameters();
    probe.Close();
    if (!MakeDirs(outDir, error)) return false;

    const std::string extension = options.jpegQuality > 0 ? "jpg" : "png";
    for (std::size_t i = 0; i < params.size(); ++i) {
        GallerySheet sheet;
        sheet.param = params[i];
        sheet.panels = GalleryPanelsFor(params[i]);
        std::vector<SheetCell> cells;
        for (const GalleryPanel& panel : sheet.panels) {
            RenderSession s;
            if (!s.Open(pluginPath)) {
                error = s.Error();
                return false;
            }
            if (!s.SetValue(params[i].index, panel.value) || !s.Start(session)) {
                error = s.Error() + " (parameter '" + params[i].name + "' at " + panel.caption + ")";
                return false;
            }
            Image out;
            for (int f = 0; f < options.frames; ++f) {
                if (!s.RenderFrame(f, &inputs[f], out)) {
                    error = s.Error() + " (parameter '" + params[i].name + "' at " + panel.caption + ")";
                    return false;
                }
            }
            s.Close();
            // What a host shows: the premultiplied output over black.
            cells.push_back({panel.caption, ComposeForFile(out, Background::Black)});
        }
        for (std::size_t k = 1; k < cells.size(); ++k)
            sheet.changed = std::max(sheet.changed, DifferingShare(cells[0].picture, cells[k].picture));
        if (!cells.empty()) {
            sheet.file = GallerySheetFileName(i, params[i].name, extension);
            const int columns = std::min<int>(std::max(1, options.columns), static_cast<int>(cells.size()));
            const Image picture = ComposeSheet(PlanSheet(cells, columns), cells);
            const std::string path = outDir + "/" + sheet.file;
            const bool written = options.jpegQuality > 0
                                     ? WriteJpegAtomic(path, picture, options.jpegQuality, error)
                                     : WritePngAtomic(path, picture, error);
            if (!written) return false;
        }
        if (progress) {
            progress(params[i].name + ": " +
                     (cells.empty() ? std::string("not shown (") + ParamTypeName(params[i].type) + ")"
                                    : std::to_string(cells.size()) + " panels, " + Percent(sheet.changed) +
                                          " of pixels change, " + sheet.file));
        }
        result.sheets.push_back(std::move(sheet));
    }
    return WriteTextAtomic(outDir + "/index.html", GalleryIndexHtml(result, options), error);
}

}  // namespace zelhost

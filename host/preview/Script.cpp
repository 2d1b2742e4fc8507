#include "host/preview/Script.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/driver/ParamValues.h"
#include "host/driver/Preset.h"

namespace zelhost {

namespace {

// How long wait-reload waits for the file to change before the script fails.
constexpr double kReloadWaitSeconds = 120.0;

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return std::string();
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The first word and the trimmed rest.
void SplitWord(const std::string& s, std::string& word, std::string& rest) {
    const auto sp = s.find_first_of(" \t");
    if (sp == std::string::npos) {
        word = s;
        rest.clear();
        return;
    }
    word = s.substr(0, sp);
    rest = Trim(s.substr(sp));
}

}  // namespace

bool ParseScript(const std::string& text, const std::string& source, std::vector<ScriptCommand>& out,
                 std::string& error) {
    out.clear();
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#') continue;
        const std::string where = source + ":" + std::to_string(lineNo) + ": ";
        std::string word, rest;
        SplitWord(line, word, rest);
        ScriptCommand c;
        c.line = lineNo;
        auto needNothing = [&](ScriptOp op) {
            if (!rest.empty()) {
                error = where + "'" + word + "' takes no argument";
                return false;
            }
            c.op = op;
            return true;
        };
        auto needPath = [&](ScriptOp op) {
            if (rest.empty()) {
                error = where + "'" + word + "' needs a file name";
                return false;
            }
            c.op = op;
            c.name = rest;
            return true;
        };
        bool ok = true;
        if (word == "set") {
            std::string name, value;
            SplitWord(rest, name, value);
            if (name.empty()) {
                error = where + "'set' needs a parameter name and a value";
                return false;
            }
            c.op = ScriptOp::Set;
            c.name = name;
            c.value = value;
        } else if (word == "reset") {
            if (rest.empty()) {
                error = where + "'reset' needs a parameter name";
                return false;
            }
            c.op = ScriptOp::Reset;
            c.name = rest;
        } else if (word == "reset-all") {
            ok = needNothing(ScriptOp::ResetAll);
        } else if (word == "frames") {
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(rest.c_str(), &end, 10);
            if (rest.empty() || errno != 0 || *end != '\0' || n < 1 || n > 1000000) {
                error = where + "'frames' takes a count from 1 to 1000000, not '" + rest + "'";
                return false;
            }
            c.op = ScriptOp::Frames;
            c.count = static_cast<int>(n);
        } else if (word == "shot") {
            ok = needPath(ScriptOp::Shot);
        } else if (word == "save-preset") {
            ok = needPath(ScriptOp::SavePreset);
        } else if (word == "preset") {
            ok = needPath(ScriptOp::Preset);
        } else if (word == "dump-panel") {
            ok = needPath(ScriptOp::DumpPanel);
        } else if (word == "reload") {
            ok = needNothing(ScriptOp::Reload);
        } else if (word == "wait-reload") {
            ok = needNothing(ScriptOp::WaitReload);
        } else if (word == "overlay") {
            if (rest != "on" && rest != "off") {
                error = where + "'overlay' takes on or off";
                return false;
            }
            c.op = ScriptOp::Overlay;
            c.count = rest == "on" ? 1 : 0;
        } else if (word == "quit") {
            ok = needNothing(ScriptOp::Quit);
        } else {
            error = where + "unknown command '" + word +
                    "'; commands: set, reset, reset-all, frames, shot, save-preset, preset, reload, "
                    "wait-reload, dump-panel, overlay, quit";
            return false;
        }
        if (!ok) return false;
        out.push_back(c);
    }
    return true;
}

bool LoadScript(const std::string& path, std::vector<ScriptCommand>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "script '" + path + "' cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseScript(text.str(), path, out, error);
}

bool ScriptRunner::Load(const std::string& path, std::string& error) {
    path_ = path;
    pc_ = 0;
    return LoadScript(path, commands_, error);
}

bool ScriptRunner::Fail(const ScriptCommand& c, const std::string& error) {
    std::fprintf(stderr, "zel-preview: error: %s:%d: %s\n", path_.c_str(), c.line, error.c_str());
    exitCode_ = 1;
    return false;
}

bool ScriptRunner::BeforeDraw(ScriptHost& host, bool& renderFrame) {
    renderFrame = false;
    LivePlugin& plugin = host.Plugin();
    while (const ScriptCommand* command = Current()) {
        const ScriptCommand& c = *command;
        std::string error;
        switch (c.op) {
            case ScriptOp::Set:
                if (!plugin.Set(c.name, c.value, error)) return Fail(c, error);
                break;
            case ScriptOp::Reset: {
                const ParamInfo* p = FindParameter(plugin.Parameters(), c.name);
                if (!p) return Fail(c, UnknownParameterMessage(plugin.Parameters(), c.name));
                plugin.Reset(p->index);
                break;
            }
            case ScriptOp::ResetAll:
                plugin.ResetAll();
                break;
            case ScriptOp::Overlay:
                host.ShowOverlay(c.count != 0);
                break;
            case ScriptOp::Preset:
            case ScriptOp::SavePreset: {
                if (!plugin.Active()) return Fail(c, "no plug-in is running");
                auto* s = plugin.Session();
                const bool ok = c.op == ScriptOp::SavePreset
                                    ? SavePreset(c.name, s->Info(), s->Parameters(), s->Values(), error)
                                    : ApplyPreset(c.name, *s, error);
                if (!ok) return Fail(c, error);
                break;
            }
            case ScriptOp::Reload:
                plugin.Reload();
                break;
            case ScriptOp::Frames:
                if (framesLeft_ < 0) framesLeft_ = c.count;
                if (framesLeft_ > 0) {
                    renderFrame = true;
                    return true;
                }
                framesLeft_ = -1;
                break;
            case ScriptOp::WaitReload:
                if (waitSince_ == 0.0) {
                    waitSince_ = Now();
                    waitAttempts_ = plugin.ReloadAttempts();
                    std::fprintf(stdout, "zel-preview: waiting for the plug-in file to change\n");
                    std::fflush(stdout);
                }
                if (plugin.ReloadAttempts() > waitAttempts_) {
                    waitSince_ = 0.0;
                    std::fprintf(stdout, "zel-preview: reload %s\n",
                                 plugin.Status().empty() ? "done" : plugin.Status().c_str());
                    std::fflush(stdout);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the file is polled each pass
                if (Now() - waitSince_ > kReloadWaitSeconds)
                    return Fail(c, "the plug-in file did not change");
                return true;
            case ScriptOp::Shot:
            case ScriptOp::DumpPanel:
                return true;  // after this pass's drawing
            case ScriptOp::Quit:
                return false;
        }
        ++pc_;
    }
    return false;  // the end of the script quits
}

bool ScriptRunner::WantsPanel() const { return Current() && Current()->op == ScriptOp::DumpPanel; }

bool ScriptRunner::AfterDraw(ScriptHost& host, const PanelRecord* panel) {
    if (WantsPanel() && panel) {
        const ScriptCommand& c = *Current();
        std::ofstream out(c.name, std::ios::binary | std::ios::trunc);
        out << PanelRecordJson(*panel);
        if (!out.flush()) return Fail(c, "cannot write '" + c.name + "'");
        ++pc_;
    }
    const ScriptCommand* c = Current();
    if (!c) return false;
    if (c->op == ScriptOp::Frames && framesLeft_ > 0) {
        --framesLeft_;
        host.NextFrame();
    } else if (c->op == ScriptOp::Shot) {
        std::string error;
        if (!host.Shot(c->name, error)) return Fail(*c, error);
        ++pc_;
    }
    return true;
}

}  // namespace zelhost

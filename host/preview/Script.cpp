#include "host/preview/Script.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zelhost {

namespace {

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

}  // namespace zelhost

#include "host/check/ChildJournal.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "host/driver/ParamValues.h"

namespace zelhost {

using Status = CheckResult::Status;

namespace {

std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

}  // namespace

Journal::Journal(const std::string& path) {
    if (!path.empty()) file_ = std::fopen(path.c_str(), "w");
}

Journal::~Journal() {
    if (file_) std::fclose(file_);
}

void Journal::Line(const std::string& kind, const std::string& text) {
    const std::string line = kind + " " + OneLine(text);
    lines_.push_back(line);
    if (file_) {
        std::fputs((line + "\n").c_str(), file_);
        std::fflush(file_);
    }
}

JournalAnswer ReadJournal(const std::string& check, const std::vector<std::string>& lines) {
    JournalAnswer a;
    a.result = {check, Status::Crash, ""};
    bool haveResult = false;
    std::string last;
    for (const std::string& line : lines) {
        const auto space = line.find(' ');
        const std::string kind = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (kind == "call") {
            last = rest;
        } else if (kind == "state") {
            const auto tab = rest.find('\t');
            a.state.emplace_back(rest.substr(0, tab), tab == std::string::npos ? rest : rest.substr(tab + 1));
        } else if (kind == "info") {
            if (rest.rfind("name ", 0) == 0) a.name = rest.substr(5);
            if (rest.rfind("kind ", 0) == 0) a.kind = rest.substr(5);
            if (rest.rfind("renderer ", 0) == 0) a.renderer = rest.substr(9);
        } else if (kind == "uncheckable") {
            a.uncheckable = rest.empty() ? "nothing could be checked" : rest;
        } else if (kind == "result") {
            const auto sp = rest.find(' ');
            const std::string word = rest.substr(0, sp);
            a.result.detail = sp == std::string::npos ? "" : rest.substr(sp + 1);
            for (Status s : {Status::Pass, Status::Warn, Status::Fail, Status::Skip, Status::Crash})
                if (word == StatusName(s)) a.result.status = s;
            haveResult = true;
        }
    }
    a.lastCall = last;
    a.finished = haveResult;
    if (!haveResult) a.result.detail = last.empty() ? "" : "last host call: " + last;
    return a;
}

std::vector<std::string> ReadJournalLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

namespace {

constexpr const char* kChildOption = "--check-child";

// Enough digits that the child reads back the parent's number exactly.
std::string Exact(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

}  // namespace

std::vector<std::string> ChildCommandLine(const std::string& executable, const ChildRequest& r) {
    const ConformanceOptions& o = r.options;
    return {executable,       r.plugin,
            kChildOption,     r.check,
            "--check-result", r.resultPath,
            "--size",         std::to_string(o.width) + "x" + std::to_string(o.height),
            "--frames",       std::to_string(o.frames),
            "--fps",          Exact(o.fps),
            "--bpm",          Exact(o.bpm)};
}

bool IsChildCommandLine(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), kChildOption) != args.end();
}

bool ParseChildCommandLine(const std::vector<std::string>& args, ChildRequest& out, std::string& error) {
    out = ChildRequest{};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.empty() || a[0] != '-') {
            if (!out.plugin.empty()) {
                error = "a check's child takes one plug-in, not also '" + a + "'";
                return false;
            }
            out.plugin = a;
            continue;
        }
        if (i + 1 >= args.size()) {
            error = a + " needs a value";
            return false;
        }
        const std::string& value = args[++i];
        long whole = 0;
        double number = 0.0;
        if (a == kChildOption) {
            out.check = value;
        } else if (a == "--check-result") {
            out.resultPath = value;
        } else if (a == "--size") {
            if (!ParseSize(value, out.options.width, out.options.height, error)) return false;
        } else if (a == "--frames" && ParseWholeNumber(value, whole) && whole >= 1 && whole <= 1000000) {
            out.options.frames = static_cast<int>(whole);
        } else if (a == "--fps" && ParseNumber(value, number) && number > 0.0) {
            out.options.fps = number;
        } else if (a == "--bpm" && ParseNumber(value, number) && number > 0.0) {
            out.options.bpm = static_cast<float>(number);
        } else {
            error = "a check's child does not take " + a + " " + value;
            return false;
        }
    }
    if (out.plugin.empty() || out.check.empty() || out.resultPath.empty()) {
        error = "a check's child needs a plug-in, --check-child NAME and --check-result FILE";
        return false;
    }
    return true;
}

}  // namespace zelhost

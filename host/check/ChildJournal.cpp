#include "host/check/ChildJournal.h"

#include <fstream>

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

std::vector<std::string> ChildCommandLine(const std::string& executable, const std::string& plugin,
                                          const std::string& check, const std::string& resultPath,
                                          const ConformanceOptions& o) {
    return {executable,       plugin,
            "--check-child",  check,
            "--check-result", resultPath,
            "--size",         std::to_string(o.width) + "x" + std::to_string(o.height),
            "--frames",       std::to_string(o.frames)};
}

}  // namespace zelhost

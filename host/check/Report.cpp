#include "host/check/Report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

namespace zelhost {

using Status = CheckResult::Status;

const char* StatusName(CheckResult::Status s) {
    switch (s) {
        case Status::Pass:
            return "pass";
        case Status::Warn:
            return "warn";
        case Status::Fail:
            return "fail";
        case Status::Skip:
            return "skip";
        case Status::Crash:
            return "crash";
    }
    return "?";
}

void Findings::Add(const std::string& text, const std::string& key, int count) {
    const std::string& k = key.empty() ? text : key;
    const auto found = index_.emplace(k, items_.size());
    if (!found.second) {
        items_[found.first->second].count += count;
        return;
    }
    items_.push_back({k, text, count});
}

std::string Findings::Summary(std::size_t keep) const {
    std::string out;
    for (std::size_t i = 0; i < items_.size() && i < keep; ++i) {
        out += (i ? "; " : "") + items_[i].text;
        if (items_[i].count > 1) out += " (" + std::to_string(items_[i].count) + " times)";
    }
    if (items_.size() > keep) out += "; (+" + std::to_string(items_.size() - keep) + " more)";
    return out;
}

CheckResult Result(const char* name, const Findings& f, const std::string& passDetail, Status whenFound) {
    return {name, f.Empty() ? Status::Pass : whenFound, f.Empty() ? passDetail : f.Summary()};
}

bool ConformanceReport::Passed() const { return ExitCode() == 0; }

int ConformanceReport::ExitCode() const {
    if (!checkable || checks.empty()) return 2;
    for (const auto& c : checks)
        if (c.status == Status::Fail || c.status == Status::Crash) return 1;
    return 0;
}

const CheckResult* ConformanceReport::Find(const std::string& name) const {
    for (const auto& c : checks)
        if (c.name == name) return &c;
    return nullptr;
}

std::string ConformanceReport::Table() const {
    std::ostringstream s;
    s << "conformance of " << plugin;
    if (!pluginName.empty())
        s << " ('" << pluginName << "'" << (pluginKind.empty() ? "" : ", " + pluginKind) << ")";
    s << "\nGL: " << renderer << "\n";
    std::size_t width = 5;
    for (const auto& c : checks) width = std::max(width, c.name.size());
    int counts[5] = {0, 0, 0, 0, 0};
    for (const auto& c : checks) {
        std::string word = StatusName(c.status);
        // The words a reader must not miss are in capitals.
        if (c.status == Status::Fail || c.status == Status::Crash || c.status == Status::Warn)
            for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        s << "  " << c.name << std::string(width + 2 - c.name.size(), ' ') << word
          << std::string(7 - word.size(), ' ') << c.detail << "\n";
        ++counts[static_cast<int>(c.status)];
    }
    const int pass = counts[0], warn = counts[1], fail = counts[2], skip = counts[3], crash = counts[4];
    const std::string tally = std::to_string(pass) + " pass, " + std::to_string(warn) + " warn, " +
                              std::to_string(fail) + " fail, " + std::to_string(crash) + " crash, " +
                              std::to_string(skip) + " skipped";
    // Worded so that no test runner's summary line is imitated.
    switch (ExitCode()) {
        case 0:
            s << "conforming: " << checks.size() << " checks hold (" << tally << ")\n";
            break;
        case 1:
            s << "NOT CONFORMING: " << (fail + crash) << " of " << checks.size()
              << " checks failed or crashed (" << tally << ")\n";
            break;
        default:
            s << "NOT CHECKED: " << (uncheckable.empty() ? "nothing could be checked" : uncheckable) << "\n";
    }
    return s.str();
}

std::string JsonQuote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char ch : text) {
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (ch < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", ch);
                    out += buf;
                } else {
                    out += static_cast<char>(ch);
                }
        }
    }
    return out + "\"";
}

std::string ConformanceReport::Json() const {
    std::ostringstream s;
    const int exit = ExitCode();
    s << "{\"plugin\": " << JsonQuote(plugin) << ", \"name\": " << JsonQuote(pluginName)
      << ", \"kind\": " << JsonQuote(pluginKind) << ", \"renderer\": " << JsonQuote(renderer)
      << ", \"verdict\": \""
      << (exit == 0   ? "conforming"
          : exit == 1 ? "not conforming"
                      : "not checked")
      << "\", \"exit\": " << exit << ", \"passed\": " << (exit == 0 ? "true" : "false");
    if (!checkable) s << ", \"uncheckable\": " << JsonQuote(uncheckable);
    s << ", \"checks\": [";
    for (std::size_t i = 0; i < checks.size(); ++i) {
        const auto& c = checks[i];
        s << (i ? ", " : "") << "{\"name\": " << JsonQuote(c.name) << ", \"status\": \""
          << StatusName(c.status) << "\", \"detail\": " << JsonQuote(c.detail) << "}";
    }
    s << "]}\n";
    return s.str();
}

}  // namespace zelhost

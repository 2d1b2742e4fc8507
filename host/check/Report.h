// What zel-render --check tells: each check's verdict with its findings, and the whole report as
// a table for people or JSON for machines, with the exit status the front ends return.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace zelhost {

struct CheckResult {
    std::string name;
    enum class Status { Pass, Warn, Fail, Skip, Crash } status = Status::Pass;
    std::string detail;  // what was found (first few findings), or why skipped, or a short summary
};

// "pass", "warn", "fail", "skip", "crash"
const char* StatusName(CheckResult::Status status);

// What one check found; the report keeps the first few and counts the rest. Adding is constant
// time however many there are (a plug-in with 100,000 faulty parameters has as many findings).
class Findings {
public:
    // Findings with the same key (by default the text) are counted, not repeated.
    void Add(const std::string& text, const std::string& key = "", int count = 1);
    bool Empty() const { return items_.empty(); }
    std::size_t Size() const { return items_.size(); }
    std::string Summary(std::size_t keep = 4) const;

    struct Item {
        std::string key, text;
        int count;
    };
    // In the order they were first added.
    const std::vector<Item>& Items() const { return items_; }

private:
    std::vector<Item> items_;
    std::unordered_map<std::string, std::size_t> index_;  // key -> position in items_
};

// The check's result: pass with passDetail when nothing was found, else whenFound with the summary.
CheckResult Result(const char* name, const Findings& f, const std::string& passDetail,
                   CheckResult::Status whenFound = CheckResult::Status::Fail);

struct ConformanceReport {
    std::string plugin;      // the path
    std::string pluginName;  // from the information record, when it answered
    std::string pluginKind;  // effect, source, mixer
    std::string renderer;    // GL_RENDERER / GL_VERSION
    std::vector<CheckResult> checks;
    bool checkable = true;    // false: nothing could be checked (no file, not a plug-in, no GL)
    std::string uncheckable;  // why, when not checkable

    bool Passed() const;   // checkable, and nothing failed or crashed (warnings allowed)
    int ExitCode() const;  // 0 passed, 1 failed or crashed, 2 nothing could be checked
    const CheckResult* Find(const std::string& name) const;
    std::string Table() const;  // one line per check, for people
    std::string Json() const;   // for machines
};

// JSON string literal (quotes included), escaping what JSON requires.
std::string JsonQuote(const std::string& text);

}  // namespace zelhost

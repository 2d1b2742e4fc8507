// How a check's child process reports to zel-render --check: a journal of lines, written by the
// child as it goes and read by the parent when the child has ended, however it ended.
//
//   call TEXT          before every host call (the last one names where a crash or hang happened)
//   state KEY<TAB>TEXT a GL-state finding (keyed, so a fault repeated every frame counts as one)
//   info name|kind|renderer TEXT   what the load and the context learnt
//   uncheckable TEXT   the file is no plug-in, or no GL context: nothing can be checked
//   result STATUS TEXT the check's verdict, last
//
// In a child each line is written to the result file and flushed at once, so a line survives the
// process dying on the next call. A journal without a result line is a crash (or a hang).
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "host/check/CheckOptions.h"
#include "host/check/Report.h"

namespace zelhost {

// The child's half: the lines, kept in memory and (with a path) written to the result file.
class Journal {
public:
    explicit Journal(const std::string& path = "");
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    bool Writable(const std::string& path) const { return path.empty() || file_ != nullptr; }

    void Line(const std::string& kind, const std::string& text);
    void Call(const std::string& text) {
        last_ = text;
        Line("call", text);
    }
    void Finish(const CheckResult& r) { Line("result", std::string(StatusName(r.status)) + " " + r.detail); }
    const std::string& LastCall() const { return last_; }
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::FILE* file_ = nullptr;
    std::string last_;
    std::vector<std::string> lines_;
};

// The parent's half: the result, or what became of the process, with its last call.
struct JournalAnswer {
    CheckResult result;
    std::vector<std::pair<std::string, std::string>> state;  // key, text
    std::string name, kind, renderer, uncheckable;
    std::string lastCall;   // the last "call" line: where a crash or hang happened
    bool finished = false;  // a result line was written (else the process ended inside lastCall)
    bool timedOut = false;  // the parent stopped the process at the time limit
};

JournalAnswer ReadJournal(const std::string& check, const std::vector<std::string>& lines);
std::vector<std::string> ReadJournalLines(const std::string& path);

// The hidden command line that runs one check in a child of `executable`, written here and read
// here for every front end that can be that child (zel-render, zel-frames):
//   EXECUTABLE PLUGIN --check-child NAME --check-result FILE --size WxH --frames N --fps F --bpm B
struct ChildRequest {
    std::string plugin, check, resultPath;
    ConformanceOptions options;  // size, frames, fps and bpm as the parent sent them
};

std::vector<std::string> ChildCommandLine(const std::string& executable, const ChildRequest& request);

// True when the arguments (after the program's name) ask for a child: a front end hands them to
// ParseChildCommandLine before it parses its own options.
bool IsChildCommandLine(const std::vector<std::string>& args);
// False with a message when the arguments are not a child command line as written above.
bool ParseChildCommandLine(const std::vector<std::string>& args, ChildRequest& out, std::string& error);

}  // namespace zelhost

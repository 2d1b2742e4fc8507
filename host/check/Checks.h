// The checks of zel-render --check, each by its stable name (what scripts and tests look for),
// run on a freshly opened CheckHost, and the rules that turn their answers into the report's
// verdicts. What each check does is said in host/check/Conformance.h.
#pragma once

#include <string>
#include <vector>

#include "host/check/Report.h"

namespace zelhost {

class CheckHost;

// Every check's name, in the order they run and are reported; the first is the load check, which
// CheckHost::Open makes.
const std::vector<std::string>& ConformanceCheckNames();

// Runs one check (any but the load check) on an opened host.
CheckResult RunCheck(const std::string& check, CheckHost& host);

// The verdict the report gives a check, from what its run answered and the last host call its
// journal named.
CheckResult Verdict(const std::string& check, const CheckResult& answered, const std::string& lastCall);

// The call every check makes that `lastCall` is ("instantiate (18)", "initialise (34)", …), or
// "": a plug-in that never returns from such a call would hang every check after it too.
std::string StopsEveryCheck(const std::string& lastCall);

// One "state" line of a check's journal: what a call left changed or pending.
struct StateLine {
    std::string check, key, text;
};

// gl-state holds what every check's calls left changed (the "state" lines of every journal), its
// own sequence included, each item with the check it was first seen in: given all of them, it
// fails when there are any.
void FoldStateFindings(std::vector<CheckResult>& checks, const std::vector<StateLine>& state);

}  // namespace zelhost

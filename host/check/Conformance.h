// zel-render --check: a conformance report for any FFGL 2.x plug-in, from the outside, through
// plugMain only. Each check has a stable name (what scripts and tests look for):
//
//   load               the file loads, answers its information record (0), initialises (34)
//   parameter-answers  names, types, ranges, defaults, option labels and display names are there,
//                      sensible, and the same on every asking (global, repeated, per instance)
//   gl-state           the host's GL state is the same after every GL call as before it
//   gl-leaks           no GL object stays alive after instances come and go
//   no-input           an effect's frame without input answers FF_FAIL and leaves the target alone
//   determinism        the same host times and inputs give the same bytes in a fresh instance
//   out-of-range       values outside a parameter's range give no invalid pixels in a float target
//                      (not a number, infinite, negative, or alpha above 1)
//
// The caller makes a GL context (4.1 core) current first; the checks create and delete their own
// host objects in it and leave it as they found it.
#pragma once

#include <string>
#include <vector>

namespace zelhost {

struct CheckResult {
    std::string name;
    enum class Status { Pass, Fail, Skip } status = Status::Pass;
    std::string detail;  // what failed (first few findings), or why skipped, or a short summary
};

struct ConformanceOptions {
    int width = 128;
    int height = 72;
    int cycles = 3;  // instance cycles for gl-leaks
    int frames = 4;  // frames per instance for determinism and each cycle
    double fps = 30.0;
};

struct ConformanceReport {
    std::string plugin;      // the path
    std::string pluginName;  // from the information record, when it answered
    std::string renderer;    // GL_RENDERER / GL_VERSION
    std::vector<CheckResult> checks;

    bool Passed() const;  // no check failed
    const CheckResult* Find(const std::string& name) const;
    std::string Table() const;  // one line per check, for people
    std::string Json() const;   // for machines
};

ConformanceReport RunConformance(const std::string& pluginPath, const ConformanceOptions& options = {});

// JSON string literal (quotes included), escaping what JSON requires.
std::string JsonQuote(const std::string& text);

}  // namespace zelhost

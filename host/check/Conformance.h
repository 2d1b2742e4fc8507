// zel-render --check: a conformance report for any FFGL 2.x effect, source or mixer, from the
// outside, through plugMain only. Each check has a stable name (what scripts and tests look for)
// and ends as pass, warn, fail, skip or crash:
//
//   load               the file loads, answers its information record (0), initialises (34)
//   parameter-answers  names, types, ranges, defaults (each read as its type), option labels and
//                      display names are there, sensible, and the same on every asking
//   gl-state           the host's GL state is the same after every GL call as before it (every
//                      check's calls count, not only this check's own sequence, resizes included)
//   gl-leaks           no GL object stays alive after instances come and go, some drawing more
//                      frames, sweeping every parameter or resized: told apart per instance, per
//                      frame, per parameter change, per resize
//   instances          three instances alive at once, made and drawn in turn, released in both
//                      orders: each draws a lone instance's frames with no GL error or state
//                      change a lone instance does not make
//   valid-output       at the defaults and at the ends of every range, a float target holds only
//                      valid premultiplied pixels (finite, not negative, alpha at most 1); colour
//                      above alpha is a warning
//   no-input           an effect's or mixer's frame with no input does not take the plug-in down;
//                      drawing (transparent or its own picture) and FF_FAIL are both answers
//   odd-records        records no host sends (an input count with no list, a null input): a
//                      crash in one of them is a warning, since it is not a contract question
//   determinism        the same host times and inputs give the same bytes in a fresh instance
//                      (a warning when not: following the wall clock is allowed)
//   out-of-range       values outside a parameter's range, compared with the defaults' frame: new
//                      invalid pixels are a warning (no host sends such values)
//
// Isolation: with childExecutable set, every check runs in a process of its own (load, GL context
// and all) made by re-running that executable with the hidden child options, under a time limit;
// a crash, an uncaught exception, an abort, an exit or a hang becomes that check's finding, with
// how the process ended and the last host call the child made. A hang in a call every check makes
// (loading, instantiate) ends the run there: the checks after it are reported as not run. Without
// it, the checks run in this process in the caller's current GL context (4.1 core): for tests of
// plug-ins that are known not to crash.
//
// This file runs the checks one after another and gathers the report. The checks themselves are
// in Checks.cpp, on the small host of CheckHost; a child reports through ChildJournal; the report
// and its table and JSON are Report's.
#pragma once

#include <string>
#include <vector>

#include "host/check/CheckOptions.h"
#include "host/check/Checks.h"
#include "host/check/Report.h"

namespace zelhost {

ConformanceReport RunConformance(const std::string& pluginPath, const ConformanceOptions& options = {});

// The child side of an isolated check. A front end that sees the hidden child command line
// (IsChildCommandLine, host/check/ChildJournal.h) hands its arguments here: this makes its own GL
// context, runs the one check and writes the journal to the result file, line by line and
// flushed as it goes, each host call before it is made and at the end the result, so the parent
// can name the last call when the process dies. Returns the process exit status (2 when the
// arguments are not a child command line).
int RunConformanceChild(const std::vector<std::string>& args);

}  // namespace zelhost

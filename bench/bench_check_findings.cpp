// How the checker's findings grow with their number: a plug-in with 100,000 faulty parameters
// gives parameter-answers as many findings, and each one added must not cost more than the one
// before it. Prints the time per finding at N and at 4N and their ratio: about 1 when adding is
// constant time, about 4 when it grows with the number already there. Not a verdict.
#include <cstdio>
#include <string>

#include "bench/BenchRegistry.h"
#include "bench/BenchSupport.h"
#include "host/check/Report.h"

namespace {

// Seconds per finding for n distinct findings, with one repeat of each (counted, not added).
double PerFinding(int n) {
    const auto start = zelbench::Clock::now();
    zelhost::Findings f;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < n; ++i)
            f.Add("parameter " + std::to_string(i) + " 'P" + std::to_string(i) +
                  "': default 2 outside its range 0 .. 1");
    const double ms = zelbench::Ms(start, zelbench::Clock::now());
    if (f.Size() != static_cast<std::size_t>(n)) return -1.0;
    return ms / 1000.0 / (2.0 * n);
}

int RunFindingsBench(int, char**) {
    const int n = 25000;
    const double small = PerFinding(n), large = PerFinding(4 * n);
    if (small <= 0.0 || large <= 0.0) return 1;
    std::printf(
        "   %d findings: %.3f us each; %d findings: %.3f us each; ratio %.2f (1: constant per finding)\n", n,
        small * 1e6, 4 * n, large * 1e6, large / small);
    return 0;
}

const zelbench::Register kRegister("check findings: per finding at 4N / at N", RunFindingsBench);

}  // namespace

// Benchmarks register themselves here; bench_main.cpp makes one GL context and runs them.
// A benchmark prints what it measured (ratios, not verdicts) and returns 0, or non-zero when it
// could not run at all. It never asserts a timing.
#pragma once

#include <vector>

namespace zelbench {

struct Bench {
    const char* name;
    int (*run)(int argc, char** argv);  // the arguments after the benchmark filter
};

std::vector<Bench>& Registry();

struct Register {
    Register(const char* name, int (*run)(int, char**)) { Registry().push_back({name, run}); }
};

}  // namespace zelbench

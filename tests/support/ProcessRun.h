// Our programs run as processes by the tests: a scratch folder that goes with its owner, and a run
// that keeps the exit status and both output streams.
#pragma once

#include <string>
#include <vector>

namespace zeltest {

// The whole file, or "" when it cannot be read.
std::string Slurp(const std::string& path);

// A fresh folder under /tmp named after `prefix`, removed with everything in it when the owner goes.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "zel-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct RunResult {
    int exitCode = -1;  // 128 + the signal's number when a signal ended it
    std::string out, err;
};

// Runs `program` with `args` (no shell between), its stdout and stderr kept in files of `scratch`.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const TempDir& scratch);

}  // namespace zeltest

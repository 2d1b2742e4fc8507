// One child process of our own executable with a time limit: how zel-render --check keeps a
// plug-in that crashes, throws, aborts or hangs from taking the checker with it. posix_spawn on
// Linux, CreateProcessW on Windows (where there is no fork), so both builds isolate the same way.
// The child's stdout goes to our stderr: what a plug-in prints must not mix into a report that a
// script reads from stdout.
#pragma once

#include <string>
#include <vector>

namespace zelhost {

struct ChildOutcome {
    bool started = false;   // false: Error() says why (the executable could not be run)
    bool timedOut = false;  // killed at the time limit
    bool exited = false;    // ended by itself with exitCode
    int exitCode = 0;
    int signal = 0;  // Linux: the signal that ended it (0 when it exited)
    std::string error;

    // "killed by signal 11 (Segmentation fault)", "exited with status 3", "no answer within 20 s", …
    std::string Describe(double timeoutSeconds) const;
};

// Runs argv (argv[0] an executable path) and waits at most timeoutSeconds for it.
ChildOutcome RunChildProcess(const std::vector<std::string>& argv, double timeoutSeconds);

// The path of the running executable ("" when the system will not say).
std::string SelfExecutablePath();

// A file name for a child's answer, unique in this process, in the system's temporary folder.
std::string TemporaryFilePath(const std::string& stem);

}  // namespace zelhost

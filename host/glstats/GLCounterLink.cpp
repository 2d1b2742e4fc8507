#include "host/glstats/GLCounterLink.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/glstats/GLCounterApi.h"

namespace zelhost {

namespace {

constexpr const char* kCounterFile = "libzel-glcount.so";
// Set for the run with the counter preloaded: LD_PRELOAD as it was (present only if it was set).
constexpr const char* kPreloaded = "ZEL_GLCOUNT_PRELOADED";
constexpr const char* kPreloadBefore = "ZEL_GLCOUNT_LD_PRELOAD_BEFORE";

template <class Fn>
Fn Find(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
}

std::string ExecutablePath() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// The environment as it was before this program ran itself with the counter.
void RestoreEnvironment() {
    if (!std::getenv(kPreloaded)) return;
    if (const char* before = std::getenv(kPreloadBefore))
        ::setenv("LD_PRELOAD", before, 1);
    else
        ::unsetenv("LD_PRELOAD");
    ::unsetenv(kPreloadBefore);
    ::unsetenv(kPreloaded);
}

}  // namespace

bool GLCounterPresent() {
    const auto version = Find<ZelGLCountVersionFn>(ZEL_GLCOUNT_VERSION);
    return version && version() == 1 && Find<ZelGLCountFrameFn>(ZEL_GLCOUNT_FRAME) &&
           Find<ZelGLCountResetFn>(ZEL_GLCOUNT_RESET) && Find<ZelGLCountLogFrameFn>(ZEL_GLCOUNT_LOG_FRAME);
}

bool EnsureGLCounter(std::string& error) {
    if (GLCounterPresent()) {
        RestoreEnvironment();
        return true;
    }
    const std::string self = ExecutablePath();
    if (self.empty()) {
        error = "cannot find this program's own file to run it with the GL call counter";
        return false;
    }
    const std::string counter = self.substr(0, self.rfind('/') + 1) + kCounterFile;
    if (std::getenv(kPreloaded)) {
        error = "the GL call counter '" + counter + "' was preloaded but is not in the process";
        return false;
    }
    if (::access(counter.c_str(), R_OK) != 0) {
        error = "the GL call counter " + std::string(kCounterFile) + " is not beside " + self +
                " (it is built with zel-render: cmake --build BUILD)";
        return false;
    }
    if (counter.find_first_of(" :") != std::string::npos) {
        error = "the GL call counter's path '" + counter + "' holds a space or a colon, which LD_PRELOAD cannot take";
        return false;
    }
    // The same arguments, from the kernel's copy of them.
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (std::size_t i = 0; i < all.size();) {
        const std::size_t end = all.find('\0', i);
        args.push_back(all.substr(i, end == std::string::npos ? std::string::npos : end - i));
        if (end == std::string::npos) break;
        i = end + 1;
    }
    if (args.empty()) {
        error = "cannot read this program's arguments to run it with the GL call counter";
        return false;
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const char* before = std::getenv("LD_PRELOAD");
    if (before) ::setenv(kPreloadBefore, before, 1);
    ::setenv("LD_PRELOAD", (counter + (before && *before ? std::string(" ") + before : std::string())).c_str(), 1);
    ::setenv(kPreloaded, "1", 1);
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv(self.c_str(), argv.data());
    error = "cannot run " + self + " again with the GL call counter: " + std::strerror(errno);
    RestoreEnvironment();
    return false;
}

void ResetGLCounter(int loggedFrame) {
    if (const auto reset = Find<ZelGLCountResetFn>(ZEL_GLCOUNT_RESET)) reset();
    if (const auto log = Find<ZelGLCountLogFrameFn>(ZEL_GLCOUNT_LOG_FRAME)) log(loggedFrame);
}

bool ReadGLFrame(unsigned frame, GLFrameStats& out, std::string& error) {
    const auto read = Find<ZelGLCountFrameFn>(ZEL_GLCOUNT_FRAME);
    if (!read) {
        error = "the GL call counter is not in this process";
        return false;
    }
    const char* text = read(frame);
    if (!text) {
        error = "the GL call counter saw no frame " + std::to_string(frame) +
                " (frames are marked only where the context has KHR_debug, GL 4.3)";
        return false;
    }
    return ParseGLFrameStats(text, out, error);
}

}  // namespace zelhost

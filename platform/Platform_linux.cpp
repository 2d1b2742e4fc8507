#ifndef _WIN32

#include <dlfcn.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/Platform.h"
#include "platform/PlatformDetail.h"

namespace platform {

namespace {
using GetCurrentContextFn = void* (*)();

// Resolved in the running process rather than linked: the host decides whether EGL or GLX (or
// both) are loaded, and the plug-in must not drag either in.
GetCurrentContextFn Resolve(const char* name) {
    return reinterpret_cast<GetCurrentContextFn>(dlsym(RTLD_DEFAULT, name));
}

// The whole of a small text file; empty when it is missing, unreadable or implausibly large.
std::string ReadSmallFile(const std::string& path) {
    std::string text;
    if (path.empty()) return text;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return text;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < 65536) text.append(buf, n);
    std::fclose(f);
    return text.size() < 65536 ? text : std::string();
}

std::int64_t ReadClock(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
}  // namespace

const void* CurrentGLContext() {
    static const GetCurrentContextFn egl = Resolve("eglGetCurrentContext");
    static const GetCurrentContextFn glx = Resolve("glXGetCurrentContext");
    // A process may have both libraries loaded while only one API has a context current.
    if (egl) {
        if (const void* c = egl()) return c;
    }
    if (glx) return glx();
    return nullptr;
}

std::int64_t WallClockNanoseconds() { return ReadClock(CLOCK_REALTIME); }
std::int64_t MonotonicNanoseconds() { return ReadClock(CLOCK_MONOTONIC); }

bool GetEnv(const char* name, std::string& value) {
    const char* v = name ? std::getenv(name) : nullptr;
    if (!v) return false;
    value = v;
    return true;
}

bool HasEnv(const char* name) { return name && std::getenv(name) != nullptr; }

std::vector<std::string> UserFolders() {
    static std::vector<std::string> folders;
    // Built once; rebuilt on a later call only while it is still empty.
    if (!folders.empty()) return folders;
    std::string xdg, home, configHome;
    GetEnv("XDG_DOCUMENTS_DIR", xdg);
    GetEnv("HOME", home);
    GetEnv("XDG_CONFIG_HOME", configHome);
    // The file is only read when the environment does not already name the folder.
    const std::string configured =
        xdg.empty()
            ? detail::DocumentsFromUserDirs(ReadSmallFile(detail::UserDirsFilePath(configHome, home)), home)
            : std::string();
    const std::string folder = detail::DocumentsZelFXFolder(xdg, configured, home);
    if (!folder.empty()) folders.push_back(folder);
    return folders;
}

std::u16string Utf8ToUtf16(const std::string& utf8) {
    std::u16string out;
    if (utf8.empty() || detail::DecodeUtf8(utf8, out)) return out;
    // Not UTF-8: read the bytes as Latin-1, the nearest thing to a legacy code page here.
    out.clear();
    for (const unsigned char c : utf8) out.push_back(static_cast<char16_t>(c));
    return out;
}

bool FileExists(const std::string& utf8Path) {
    struct stat st {};
    return !utf8Path.empty() && ::stat(utf8Path.c_str(), &st) == 0;
}

bool AppendToFile(const std::string& utf8Path, const std::string& bytes) {
    if (utf8Path.empty()) return false;
    std::FILE* f = std::fopen(utf8Path.c_str(), "ab");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

std::string LocalTimeText() {
    const time_t now = ::time(nullptr);
    tm local{};
    char buf[32] = {};
    if (!::localtime_r(&now, &local) || std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local) == 0)
        return std::string();
    return buf;
}

}  // namespace platform

#endif  // !_WIN32

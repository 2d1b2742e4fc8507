#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/Platform.h"
#include "platform/PlatformDetail.h"

namespace platform {

namespace {

std::string WideToUtf8(const wchar_t* text) {
    if (!text || !*text) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

// The Documents folder through shell32, loaded at run time so the plug-in links no shell
// library. Tried once per process, also when it fails.
const std::string& DocumentsFolder() {
    static const std::string folder = [] {
        using GetFolderPathFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
        HMODULE shell = LoadLibraryA("shell32.dll");
        if (!shell) return std::string();
        auto fn = reinterpret_cast<GetFolderPathFn>(
            reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")));
        if (!fn) return std::string();
        wchar_t path[260] = {};
        const int kCsidlPersonal = 5;
        if (FAILED(fn(nullptr, kCsidlPersonal, nullptr, 0, path))) return std::string();
        path[259] = L'\0';
        return WideToUtf8(path);
    }();
    return folder;
}

}  // namespace

const void* CurrentGLContext() {
    using GetCurrentContextFn = HGLRC(WINAPI*)();
    static const GetCurrentContextFn fn = [] {
        HMODULE gl = GetModuleHandleA("opengl32.dll");
        return gl ? reinterpret_cast<GetCurrentContextFn>(
                        reinterpret_cast<void*>(GetProcAddress(gl, "wglGetCurrentContext")))
                  : nullptr;
    }();
    return fn ? static_cast<const void*>(fn()) : nullptr;
}

std::int64_t WallClockNanoseconds() {
    FILETIME ft{};
    GetSystemTimePreciseAsFileTime(&ft);
    const std::int64_t ticks =
        (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | static_cast<std::int64_t>(ft.dwLowDateTime);
    // 100 ns ticks since 1601-01-01, moved to the Unix epoch.
    return (ticks - 116444736000000000LL) * 100;
}

std::int64_t MonotonicNanoseconds() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER c{};
    QueryPerformanceCounter(&c);
    const LONGLONG seconds = c.QuadPart / frequency;
    const LONGLONG rest = c.QuadPart % frequency;
    return static_cast<std::int64_t>(seconds) * 1000000000LL +
           static_cast<std::int64_t>(rest * 1000000000LL / frequency);
}

bool GetEnv(const char* name, std::string& value) {
    if (!name) return false;
    const std::u16string wname = Utf8ToUtf16(name);
    const auto* w = reinterpret_cast<const wchar_t*>(wname.c_str());
    const DWORD n = GetEnvironmentVariableW(w, nullptr, 0);
    if (n == 0) return false;  // not set (an empty variable still needs room for its terminator)
    std::wstring buffer(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(w, &buffer[0], n);
    buffer.resize(got);
    value = WideToUtf8(buffer.c_str());
    return true;
}

bool HasEnv(const char* name) {
    std::string ignored;
    return GetEnv(name, ignored);
}

std::vector<std::string> UserFolders() {
    static std::vector<std::string> folders;
    if (!folders.empty()) return folders;
    const std::string& documents = DocumentsFolder();
    if (!documents.empty()) folders.push_back(documents + "\\ZelFX\\");
    std::string v;
    for (const char* name : {"OneDrive", "USERPROFILE", "PUBLIC"}) {
        if (GetEnv(name, v)) folders.push_back(v + "\\Documents\\ZelFX\\");
    }
    return folders;
}

std::u16string Utf8ToUtf16(const std::string& utf8) {
    std::u16string out;
    if (utf8.empty() || detail::DecodeUtf8(utf8, out)) return out;
    const int n = MultiByteToWideChar(CP_ACP, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    out.assign(static_cast<std::size_t>(n > 0 ? n : 0), u'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_ACP, 0, utf8.data(), static_cast<int>(utf8.size()),
                            reinterpret_cast<wchar_t*>(&out[0]), n);
    }
    return out;
}

bool FileExists(const std::string& utf8Path) {
    if (utf8Path.empty()) return false;
    const std::u16string wide = Utf8ToUtf16(utf8Path);
    struct _stat64 st {};
    return _wstat64(reinterpret_cast<const wchar_t*>(wide.c_str()), &st) == 0;
}

bool AppendToFile(const std::string& utf8Path, const std::string& bytes) {
    if (utf8Path.empty()) return false;
    const std::u16string wide = Utf8ToUtf16(utf8Path);
    std::FILE* f = _wfopen(reinterpret_cast<const wchar_t*>(wide.c_str()), L"ab");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

std::string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char buf[32] = {};
    if (localtime_s(&local, &now) != 0 || std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local) == 0)
        return std::string();
    return buf;
}

}  // namespace platform

#endif  // _WIN32

// The Windows platform layer exercised for real (under wine in CI): the current-context identity
// through WGL, the Documents folder through SHGetFolderPathW, UTF-8 to UTF-16 conversion and
// files created under non-ASCII UTF-16 names, environment variables with non-ASCII values.
// Linked with the product's static code, so these are the plug-in's own functions.
#include <windows.h>
// after windows.h, which it needs
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "host/gl/WglContext.h"
#include "platform/Platform.h"

namespace {

// Shared tallies: Expect adds to both, and main reads them for the summary line and the exit code.
int g_checks = 0, g_failed = 0;

// Every call counts as one check whether it passes or not. The status is left-padded to four
// columns, and the ": detail" tail appears only when detail is non-empty.
void Expect(bool ok, const std::string& what, const std::string& detail = "") {
    ++g_checks;
    if (!ok) ++g_failed;
    std::printf("  %-4s %s%s%s\n", ok ? "ok" : "FAIL", what.c_str(), detail.empty() ? "" : ": ",
                detail.c_str());
}

// Uses two passes: the first WideCharToMultiByte call, with a null buffer, returns the UTF-8 byte
// count, and the second fills a string of exactly that size. The explicit length keeps a
// terminator out of the result. Empty input returns early, skipping both calls.
std::string Narrow(const std::wstring& w) {
    if (w.empty()) return std::string();
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

// Copies each char16_t unit into a wchar_t, which is 16-bit UTF-16 on Windows, so surrogate pairs
// pass through unchanged.
std::wstring Wide(const std::u16string& u) { return std::wstring(u.begin(), u.end()); }

void CheckContextIdentity() {
    // This must run before any context is created, since it asserts that nothing is current yet.
    Expect(platform::CurrentGLContext() == nullptr, "no context current: CurrentGLContext() is null");
    zelhost::WglContext a, b;
    if (!a.Create(4, 1)) {
        Expect(false, "a 4.1 core WGL context", a.Error());
        return;
    }
    std::printf("  GL: %s\n", a.Renderer().c_str());
    const void* idA = platform::CurrentGLContext();
    Expect(idA != nullptr && idA == static_cast<const void*>(wglGetCurrentContext()),
           "CurrentGLContext() is the current WGL context");
    // The next check relies on Create leaving the newly created context current, so the reported
    // identity should now be b's handle.
    if (!b.Create(4, 1)) {
        Expect(false, "a second WGL context", b.Error());
        return;
    }
    const void* idB = platform::CurrentGLContext();
    Expect(idB != nullptr && idB != idA && idB == b.Handle(), "a second context has its own identity");
    a.MakeCurrent();
    Expect(platform::CurrentGLContext() == idA, "making the first current again gives its identity back");
    // With both contexts destroyed, the thread should be left with no current context.
    a.Destroy();
    b.Destroy();
    Expect(platform::CurrentGLContext() == nullptr, "after both are destroyed no identity is reported");
}

void CheckDocumentsFolder() {
    wchar_t path[MAX_PATH] = {};
    // CSIDL_PERSONAL is the Documents folder; the API requires a buffer of at least MAX_PATH
    // characters.
    const bool shellOk = SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, path));
    Expect(shellOk, "the shell answers the Documents folder");
    const auto folders = platform::UserFolders();
    Expect(!folders.empty(), "UserFolders() is not empty");
    if (!shellOk || folders.empty()) return;
    const std::string expected = Narrow(path) + "\\ZelFX\\";
    Expect(folders[0] == expected, "the first user folder is Documents\\ZelFX\\",
           folders[0] + " vs " + expected);
    for (const auto& f : folders)
        Expect(f.size() > 7 && f.substr(f.size() - 7) == "\\ZelFX\\", "user folder ends in \\ZelFX\\", f);
}

void CheckUtf16Paths() {
    // "Zél Ryndel ✓ 日本 𝄞": two-, three- and four-byte UTF-8 sequences (the last a surrogate pair).
    const std::string utf8 = "Z\xC3\xA9l Ryndel \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9D\x84\x9E";
    // U+1D11E needs two UTF-16 units, so this string ends in a surrogate pair.
    const std::u16string expected = u"Z\u00E9l Ryndel \u2713 \u65E5\u672C \U0001D11E";
    Expect(platform::Utf8ToUtf16(utf8) == expected,
           "UTF-8 to UTF-16 of a name with accents, CJK and a surrogate pair");
    const std::u16string legacy = platform::Utf8ToUtf16("caf\xE9");  // Latin-1 bytes, not UTF-8
    // The four Latin-1 bytes form invalid UTF-8. A single-byte code page maps them one-to-one,
    // giving 4 units.
    Expect(legacy.size() == 4 && legacy[0] == u'c', "invalid UTF-8 falls back to the code page",
           std::to_string(legacy.size()) + " UTF-16 units");

    const auto folders = platform::UserFolders();
    if (folders.empty()) return;
    const std::string base = folders[0];
    // CreateDirectoryW makes no intermediate folders, so the base folder is created first. Its
    // result is ignored because the folder may already exist.
    CreateDirectoryW(Wide(platform::Utf8ToUtf16(base)).c_str(), nullptr);
    const std::string dir = base + utf8;
    const std::wstring wdir = Wide(platform::Utf8ToUtf16(dir));
    // A folder left behind by an earlier run still counts as success through ERROR_ALREADY_EXISTS.
    const bool made = CreateDirectoryW(wdir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
    Expect(made, "a folder with that name is created in the user folder");
    const std::string file = dir + "\\perf log \xE2\x9C\x93.csv";
    const std::wstring wfile = Wide(platform::Utf8ToUtf16(file));
    if (FILE* f = _wfopen(wfile.c_str(), L"wb")) {
        std::fputs("frame,ms\n0,1.5\n", f);
        std::fclose(f);
    }
    WIN32_FIND_DATAW found{};
    HANDLE h = FindFirstFileW((wdir + L"\\*.csv").c_str(), &found);
    // The listed name is compared with a wide literal, so it passes only if the name was stored as
    // the intended UTF-16 characters.
    const bool listed = h != INVALID_HANDLE_VALUE && std::wstring(found.cFileName) == L"perf log \u2713.csv";
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
    Expect(listed, "the file is listed under its UTF-16 name");
    char back[32] = {};
    if (FILE* f = _wfopen(wfile.c_str(), L"rb")) {
        // Reads at most 31 bytes, leaving room for the terminator; the expected text is 15 bytes.
        // If the open fails, back stays empty and the comparison fails.
        const std::size_t n = std::fread(back, 1, sizeof back - 1, f);
        back[n] = '\0';
        std::fclose(f);
    }
    Expect(std::strcmp(back, "frame,ms\n0,1.5\n") == 0, "the file reads back through its UTF-16 path");
    // The file is deleted first because RemoveDirectoryW succeeds only on an empty folder.
    DeleteFileW(wfile.c_str());
    RemoveDirectoryW(wdir.c_str());
}

void CheckEnvironment() {
    SetEnvironmentVariableW(L"ZEL_PLATFORM_CHECK", L"D:\\Vid\u00E9os \u2713");
    std::string v;
    // Expected bytes: é becomes C3 A9 and ✓ becomes E2 9C 93 in UTF-8.
    Expect(platform::GetEnv("ZEL_PLATFORM_CHECK", v) && v == "D:\\Vid\xC3\xA9os \xE2\x9C\x93",
           "an environment value comes back as UTF-8", v);
    SetEnvironmentVariableW(L"ZEL_PLATFORM_EMPTY", L"");
    Expect(platform::HasEnv("ZEL_PLATFORM_EMPTY"), "an empty variable exists");
    // A null value deletes the variable, unlike the empty value set above, which still exists.
    SetEnvironmentVariableW(L"ZEL_PLATFORM_EMPTY", nullptr);
    Expect(!platform::HasEnv("ZEL_PLATFORM_EMPTY"), "a removed variable does not");
}

void CheckClocks() {
    const auto a = platform::MonotonicNanoseconds();
    Sleep(20);
    const auto b = platform::MonotonicNanoseconds();
    // Values are nanoseconds. The window is 15,000,000 (15 ms, which allows for Sleep granularity)
    // up to 2,000,000,000 (2 s).
    Expect(b - a >= 15000000 && b - a < 2000000000, "the steady clock advances with Sleep(20)",
           std::to_string((b - a) / 1000000) + " ms");
    const long long wallSeconds = platform::WallClockNanoseconds() / 1000000000LL;
    const long long now = static_cast<long long>(std::time(nullptr));
    // This holds within ±2 s only if the wall clock counts from the same epoch as time().
    Expect(wallSeconds >= now - 2 && wallSeconds <= now + 2, "the wall clock is Unix time");
}

}  // namespace

int main() {
    std::printf("platform-check: the Windows platform layer\n");
    CheckContextIdentity();
    CheckDocumentsFolder();
    CheckUtf16Paths();
    CheckEnvironment();
    CheckClocks();
    if (g_failed)
        std::printf("platform-check: %d of %d checks FAILED\n", g_failed, g_checks);
    else
        std::printf("platform-check: all %d checks hold\n", g_checks);
    // A nonzero exit code marks any failed check.
    return g_failed ? 1 : 0;
}

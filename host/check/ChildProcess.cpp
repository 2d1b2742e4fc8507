#include "host/check/ChildProcess.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace zelhost {

std::string ChildOutcome::Describe(double timeoutSeconds) const {
    char buf[160];
    if (!started) return "could not be started: " + error;
    if (timedOut) {
        std::snprintf(buf, sizeof buf, "no answer within %g s (the check was stopped)", timeoutSeconds);
        return buf;
    }
    if (signal != 0) {
#ifdef _WIN32
        std::snprintf(buf, sizeof buf, "killed by signal %d", signal);
#else
        const char* what = strsignal(signal);
        std::snprintf(buf, sizeof buf, "killed by signal %d (%s)", signal, what ? what : "?");
#endif
        return buf;
    }
#ifdef _WIN32
    // Structured exceptions end a process with their code: 0xC0000005 is an access violation.
    if (static_cast<unsigned>(exitCode) >= 0xC0000000u) {
        std::snprintf(buf, sizeof buf, "ended by exception 0x%08X%s", static_cast<unsigned>(exitCode),
                      static_cast<unsigned>(exitCode) == 0xC0000005u ? " (access violation)" : "");
        return buf;
    }
#endif
    std::snprintf(buf, sizeof buf, "exited with status %d", exitCode);
    return buf;
}

namespace {
std::atomic<int> g_tempCounter{0};
}

#ifdef _WIN32

namespace {
std::wstring Widen(const std::string& s) {
    if (s.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}
std::string Narrow(const std::wstring& w) {
    if (w.empty()) return std::string();
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}
// The quoting CommandLineToArgvW undoes: backslashes are literal except before a quote.
std::wstring Quote(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        if (c == L'"') {
            out.append(slashes * 2 + 1, L'\\');
        } else {
            out.append(slashes, L'\\');
        }
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}
}  // namespace

ChildOutcome RunChildProcess(const std::vector<std::string>& argv, double timeoutSeconds) {
    ChildOutcome r;
    if (argv.empty()) {
        r.error = "no program";
        return r;
    }
    std::wstring line;
    for (const auto& a : argv) line += (line.empty() ? L"" : L" ") + Quote(Widen(a));
    const std::wstring exe = Widen(argv[0]);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    std::vector<wchar_t> mutableLine(line.begin(), line.end());
    mutableLine.push_back(L'\0');
    // Error dialogs of a crashing child would wait for a person: the child inherits this mode.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    if (!CreateProcessW(exe.c_str(), mutableLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                        &pi)) {
        r.error = "CreateProcessW failed (Windows error " + std::to_string(GetLastError()) + ")";
        return r;
    }
    r.started = true;
    const DWORD ms = static_cast<DWORD>(timeoutSeconds * 1000.0);
    if (WaitForSingleObject(pi.hProcess, ms) == WAIT_TIMEOUT) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, INFINITE);
        r.timedOut = true;
    } else {
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        r.exited = true;
        r.exitCode = static_cast<int>(code);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return r;
}

std::string SelfExecutablePath() {
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, &buf[0], static_cast<DWORD>(buf.size()));
    if (n == 0 || n >= buf.size()) return std::string();
    buf.resize(n);
    return Narrow(buf);
}

std::string TemporaryFilePath(const std::string& stem) {
    wchar_t dir[MAX_PATH + 1] = {0};
    const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    std::string base = n ? Narrow(std::wstring(dir, n)) : std::string(".\\");
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
    return base + stem + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++g_tempCounter) +
           ".txt";
}

#else

ChildOutcome RunChildProcess(const std::vector<std::string>& argv, double timeoutSeconds) {
    ChildOutcome r;
    if (argv.empty()) {
        r.error = "no program";
        return r;
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        r.error = "'" + argv[0] + "': " + std::strerror(rc);
        return r;
    }
    r.started = true;
    // Polled rather than waited on with an alarm: no signal handler of ours to clash with a host
    // program's, and the granularity (20 ms) is nothing next to a check's run time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    int status = 0;
    for (;;) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) {
            r.error = std::string("waitpid: ") + std::strerror(errno);
            return r;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            r.timedOut = true;
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    } else {
        r.exited = true;
        r.exitCode = WEXITSTATUS(status);
    }
    return r;
}

std::string SelfExecutablePath() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string TemporaryFilePath(const std::string& stem) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp && *tmp ? tmp : "/tmp";
    return dir + "/" + stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++g_tempCounter) +
           ".txt";
}

#endif

}  // namespace zelhost

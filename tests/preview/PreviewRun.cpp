#include "PreviewRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace previewtest {

VirtualDisplay::~VirtualDisplay() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool VirtualDisplay::Start(std::string& error, const std::string& screen) {
    int fds[2];
    if (::pipe(fds) != 0) {
        error = "cannot make a pipe for Xvfb";
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = "cannot fork for Xvfb";
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
        }
        const std::string fd = std::to_string(fds[1]), size = screen + "x24";
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    pid_ = pid;
    // Xvfb writes the display number once it accepts clients; EOF means it died first.
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        error = "Xvfb did not start (is the xvfb package installed? scripts/bootstrap installs it); exit status " +
                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return false;
    }
    name_ = ":" + number;
    return true;
}

Scratch::Scratch() {
    char templ[] = "/tmp/zel-preview-test-XXXXXX";
    path_ = ::mkdtemp(templ);
}
Scratch::~Scratch() { std::system(("rm -rf '" + path_ + "'").c_str()); }

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::function<void(const std::string&)>& onLine) {
    ProcessResult r;
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return r;
    const pid_t pid = ::fork();
    if (pid < 0) return r;
    if (pid == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        ::close(errPipe[0]);
        ::close(errPipe[1]);
        for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // stderr goes to a reader thread-free drain: read it after stdout ends, but it must not fill
    // its pipe meanwhile, so it is made non-blocking and drained between stdout reads.
    ::fcntl(errPipe[0], F_SETFL, ::fcntl(errPipe[0], F_GETFL) | O_NONBLOCK);
    std::string line;
    char buf[4096];
    auto drainErr = [&] {
        for (;;) {
            const ssize_t n = ::read(errPipe[0], buf, sizeof buf);
            if (n <= 0) break;
            r.err.append(buf, static_cast<std::size_t>(n));
        }
    };
    for (;;) {
        const ssize_t n = ::read(outPipe[0], buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t k = 0; k < n; ++k) {
            r.out += buf[k];
            if (buf[k] == '\n') {
                if (onLine) onLine(line);
                line.clear();
            } else {
                line += buf[k];
            }
        }
        drainErr();
    }
    ::fcntl(errPipe[0], F_SETFL, ::fcntl(errPipe[0], F_GETFL) & ~O_NONBLOCK);
    for (;;) {
        const ssize_t n = ::read(errPipe[0], buf, sizeof buf);
        if (n <= 0) break;
        r.err.append(buf, static_cast<std::size_t>(n));
    }
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    return static_cast<bool>(f.flush());
}

std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return in && static_cast<bool>(out.flush());
}

std::vector<ShotLine> ShotLines(const std::string& out) {
    std::vector<ShotLine> shots;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const std::string prefix = "zel-preview: shot ";
        if (line.rfind(prefix, 0) != 0) continue;
        const auto at = line.find(" output ");
        if (at == std::string::npos) continue;
        ShotLine s;
        s.file = line.substr(prefix.size(), at - prefix.size());
        std::istringstream nums(line.substr(at + 8));
        nums >> s.x >> s.y >> s.width >> s.height;
        shots.push_back(s);
    }
    return shots;
}

zelhost::Image Crop(const zelhost::Image& in, int x, int y, int width, int height) {
    zelhost::Image out(width, height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const std::uint8_t* s = in.At(x + c, y + r);
            std::uint8_t* d = out.At(c, r);
            for (int k = 0; k < 4; ++k) d[k] = s[k];
        }
    return out;
}

bool LoadShotRegion(const ShotLine& shot, zelhost::Image& out, std::string& error) {
    zelhost::Image whole;
    if (!zelhost::LoadImageFile(shot.file, whole, error)) return false;
    if (shot.width <= 0 || shot.x < 0 || shot.y < 0 || shot.x + shot.width > whole.width ||
        shot.y + shot.height > whole.height) {
        error = "the reported output region lies outside the " + std::to_string(whole.width) + "x" +
                std::to_string(whole.height) + " screenshot";
        return false;
    }
    out = Crop(whole, shot.x, shot.y, shot.width, shot.height);
    return true;
}

ImageDiff CompareRgb(const zelhost::Image& a, const zelhost::Image& b) {
    ImageDiff d;
    if (a.width != b.width || a.height != b.height) {
        d.maxChannel = 256;
        d.changedShare = 1.0;
        return d;
    }
    std::size_t changed = 0;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
        int m = 0;
        for (int k = 0; k < 3; ++k) m = std::max(m, std::abs(int(a.rgba[i + k]) - int(b.rgba[i + k])));
        d.maxChannel = std::max(d.maxChannel, m);
        if (m) ++changed;
    }
    d.changedShare = a.rgba.empty() ? 0.0 : static_cast<double>(changed) / static_cast<double>(a.rgba.size() / 4);
    return d;
}

}  // namespace previewtest

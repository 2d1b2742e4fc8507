#include "host/preview/StderrTap.h"

#include <unistd.h>

#include <cstdio>

namespace zelhost {

bool StderrTap::Start() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    saved_ = ::dup(2);
    if (saved_ < 0 || ::dup2(fds[1], 2) < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    ::close(fds[1]);
    read_ = fds[0];
    thread_ = std::thread([this] { Pump(); });
    return true;
}

void StderrTap::Stop() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);  // closes the pipe's last write end: the pump sees its end
    if (thread_.joinable()) thread_.join();
    ::close(read_);
    ::close(saved_);
    saved_ = read_ = -1;
}

std::string StderrTap::LastLine() {
    std::lock_guard<std::mutex> lock(mutex_);
    return line_;
}

void StderrTap::Pump() {
    char buf[4096];
    std::string line;
    for (;;) {
        const ssize_t n = ::read(read_, buf, sizeof buf);
        if (n <= 0) break;
        ssize_t off = 0;
        while (off < n) {
            const ssize_t w = ::write(saved_, buf + off, static_cast<std::size_t>(n - off));
            if (w <= 0) break;
            off += w;
        }
        for (ssize_t k = 0; k < n; ++k) {
            if (buf[k] != '\n') {
                if (line.size() < 4096) line += buf[k];
                continue;
            }
            const auto at = line.find(mark_);
            if (at != std::string::npos) {
                std::lock_guard<std::mutex> lock(mutex_);
                line_ = line.substr(at);
            }
            line.clear();
        }
    }
}

}  // namespace zelhost

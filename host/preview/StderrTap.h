// The plug-in's own lines on stderr, kept for the overlay: fd 2 goes through a pipe, every byte
// is passed on to the real stderr, and the last line that carries a given mark is kept.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace zelhost {

class StderrTap {
public:
    explicit StderrTap(std::string mark) : mark_(std::move(mark)) {}
    ~StderrTap() { Stop(); }
    StderrTap(const StderrTap&) = delete;
    StderrTap& operator=(const StderrTap&) = delete;
    bool Start();
    void Stop();
    // The last line seen that holds the mark, from the mark on ("" before there is one).
    std::string LastLine();

private:
    void Pump();
    std::string mark_;
    int saved_ = -1, read_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::string line_;
};

}  // namespace zelhost

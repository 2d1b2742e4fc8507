// The performance monitor: per effect instance, an opt-in log of frame rate, GPU time and CPU
// time, one line every 5 s appended to "perf.log" in the user's ZelFX folder.
//
// Switch. FX_PERF (any value), or a marker file "perf_on" in one of the user folders, turns the
// log on; the first folder holding a marker is where the log goes, and with FX_PERF alone it goes
// to the first user folder (with no user folder at all, to "perf.log" in the current directory).
// The file system is looked at by one scan shared by every instance of the process, at most
// every 3 s; each instance looks at the scan's result at most every 3 s, so switching on and off
// while the host runs takes effect within about 3 s. No folder is ever created: a missing one
// drops the line.
//
// GPU time. Each frame is bracketed by two GPU timestamps. Four pairs are in flight at once and a
// result is read only once the GL says it is available, so the monitor never waits for the GPU;
// a frame whose pair is still in flight gets no GPU sample, and a window without samples prints
// -1.00 as its GPU mean.
//
// Everything the monitor reads from the world (the clocks, the switch variable, the folders, the
// file system, the GPU timestamps and the plug-in's name) comes through PerfEnvironment, so the
// whole policy can be driven by a test without GL or a real clock.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace framework {

// GPU timestamps as the monitor uses them. GLTimestamps() is the real one.
class GpuTimestamps {
public:
    virtual ~GpuTimestamps() = default;
    virtual GLuint Create() = 0;
    virtual void Delete(GLuint& id) = 0;        // deletes and zeroes
    virtual void Record(GLuint id) = 0;         // glQueryCounter(id, GL_TIMESTAMP)
    virtual bool Available(GLuint id) = 0;      // GL_QUERY_RESULT_AVAILABLE
    virtual std::uint64_t Read(GLuint id) = 0;  // GL_QUERY_RESULT, nanoseconds
};
GpuTimestamps& GLTimestamps();

struct PerfEnvironment {
    std::function<double()> monotonicSeconds;
    std::function<std::string()> localTimeText;  // "%Y-%m-%d %H:%M:%S"
    std::function<bool()> switchVariableSet;     // FX_PERF
    std::function<std::vector<std::string>()> userFolders;
    std::function<bool(const std::string& path)> fileExists;
    std::function<bool(const std::string& path, const std::string& bytes)> appendToFile;
    std::function<std::string()> pluginName;  // at most 16 characters; empty if unknown
    GpuTimestamps* gpu = nullptr;

    // The real world: platform clocks and files, the GL, the registered plug-in information.
    static PerfEnvironment System();
};

// The switch state every instance of the process shares: the result of the last scan.
struct PerfSwitch {
    double nextScan = 0.0;
    bool enabled = false;
    std::string folder;

    static PerfSwitch& Process();
};

class PerfMonitor {
public:
    static constexpr int kPairs = 4;
    static constexpr double kCheckInterval = 3.0;  // s between looks at the switch
    static constexpr double kWindow = 5.0;         // s between log lines
    static constexpr double kClockJump = 10.0;     // a next scan further ahead than this is stale

    PerfMonitor();  // the system environment and the process's switch
    PerfMonitor(PerfEnvironment env, PerfSwitch* shared);

    void BeginFrame();
    void EndFrame(int viewportWidth, int viewportHeight, float scale);
    // GL de-initialisation: deletes the timestamp queries and forgets what was in flight; they
    // are made again by the next active frame.
    void Release();

    bool Active() const { return active_; }
    const std::string& Folder() const { return folder_; }
    bool QueriesExist() const { return generated_; }
    int PairsInFlight() const;
    int GpuSamples() const { return gpuCount_; }
    int CpuSamples() const { return cpuCount_; }

private:
    void Rescan(double now);
    void ResetStatistics(double now);
    std::string LogLine(double now, int viewportWidth, int viewportHeight, float scale) const;

    PerfEnvironment env_;
    PerfSwitch* shared_;
    bool active_ = false;
    bool generated_ = false;
    GLuint start_[kPairs] = {}, end_[kPairs] = {};
    bool inFlight_[kPairs] = {};
    int ring_ = 0;
    double nextCheck_ = 0.0, nextWrite_ = 0.0, windowStart_ = 0.0, frameStart_ = 0.0;
    double cpuSum_ = 0.0, cpuMax_ = 0.0, gpuSum_ = 0.0, gpuMax_ = 0.0;
    int cpuCount_ = 0, gpuCount_ = 0;
    std::string folder_;
};

// The FFGL plug-in name field holds 16 bytes and has no terminator when the name fills it: read
// at most `size` bytes, stopping at the first zero.
std::string BoundedName(const char* field, std::size_t size);

// One line of perf.log (with its newline). gpuMean < 0 means no GPU sample in the window.
struct PerfLineValues {
    std::string time;
    std::string name;
    int width = 0, height = 0;
    float scale = 1.0f;
    double fps = 0.0;
    double gpuMean = -1.0, gpuMax = 0.0;
    double cpuMean = 0.0, cpuMax = 0.0;
};
std::string FormatPerfLine(const PerfLineValues& v);

}  // namespace framework

#include "framework/PerfMonitor.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "ffgl/FFGLExtensions.h"
#include "ffgl/FFGLPluginSDK.h"
#include "platform/Platform.h"

namespace framework {

namespace {

class GLTimestampQueries : public GpuTimestamps {
public:
    GLuint Create() override { return ffglex::GLObjects::GenQuery(); }
    void Delete(GLuint& id) override { ffglex::GLObjects::DeleteQuery(id); }
    void Record(GLuint id) override { glQueryCounter(id, GL_TIMESTAMP); }
    bool Available(GLuint id) override {
        GLuint available = GL_FALSE;
        glGetQueryObjectuiv(id, GL_QUERY_RESULT_AVAILABLE, &available);
        return available != GL_FALSE;
    }
    std::uint64_t Read(GLuint id) override {
        GLuint64 ns = 0;
        glGetQueryObjectui64v(id, GL_QUERY_RESULT, &ns);
        return ns;
    }
};

constexpr const char* kMarkerFile = "perf_on";
constexpr const char* kLogFile = "perf.log";

}  // namespace

GpuTimestamps& GLTimestamps() {
    static GLTimestampQueries queries;
    return queries;
}

PerfEnvironment PerfEnvironment::System() {
    PerfEnvironment e;
    e.monotonicSeconds = [] { return static_cast<double>(platform::MonotonicNanoseconds()) / 1e9; };
    e.localTimeText = [] { return platform::LocalTimeText(); };
    e.switchVariableSet = [] { return platform::HasEnv("FX_PERF"); };
    e.userFolders = [] { return platform::UserFolders(); };
    e.fileExists = [](const std::string& path) { return platform::FileExists(path); };
    e.appendToFile = [](const std::string& path, const std::string& bytes) {
        return platform::AppendToFile(path, bytes);
    };
    e.pluginName = [] {
        const CFFGLPluginInfo* info = CFFGLPluginInfo::Registered();
        if (!info) return std::string();
        const FFPluginInfo* record = info->GetPluginInfo();
        return BoundedName(record->PluginName, sizeof record->PluginName);
    };
    e.gpu = &GLTimestamps();
    return e;
}

PerfSwitch& PerfSwitch::Process() {
    static PerfSwitch shared;
    return shared;
}

std::string BoundedName(const char* field, std::size_t size) {
    if (!field) return std::string();
    return std::string(field, static_cast<std::size_t>(std::find(field, field + size, '\0') - field));
}

std::string FormatPerfLine(const PerfLineValues& v) {
    const char* format =
        "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)\n";
    const std::string name = v.name.substr(0, 16);
    const int n =
        std::snprintf(nullptr, 0, format, v.time.c_str(), name.c_str(), v.width, v.height,
                      static_cast<double>(v.scale) * 100.0, v.fps, v.gpuMean, v.gpuMax, v.cpuMean, v.cpuMax);
    if (n <= 0) return std::string();
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(&out[0], out.size(), format, v.time.c_str(), name.c_str(), v.width, v.height,
                  static_cast<double>(v.scale) * 100.0, v.fps, v.gpuMean, v.gpuMax, v.cpuMean, v.cpuMax);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

PerfMonitor::PerfMonitor() : PerfMonitor(PerfEnvironment::System(), &PerfSwitch::Process()) {}

PerfMonitor::PerfMonitor(PerfEnvironment env, PerfSwitch* shared) : env_(std::move(env)), shared_(shared) {}

int PerfMonitor::PairsInFlight() const {
    return static_cast<int>(std::count(inFlight_, inFlight_ + kPairs, true));
}

void PerfMonitor::Rescan(double now) {
    PerfSwitch& s = *shared_;
    s.nextScan = now + kCheckInterval;
    s.enabled = env_.switchVariableSet();
    s.folder.clear();
    const std::vector<std::string> folders = env_.userFolders();
    bool marker = false;
    for (const std::string& f : folders) {
        if (env_.fileExists(f + kMarkerFile)) {
            s.enabled = true;
            s.folder = f;
            marker = true;
            break;
        }
    }
    if (s.enabled && !marker && !folders.empty()) s.folder = folders.front();
}

void PerfMonitor::ResetStatistics(double now) {
    nextWrite_ = now + kWindow;
    windowStart_ = now;
    cpuSum_ = cpuMax_ = gpuSum_ = gpuMax_ = 0.0;
    cpuCount_ = gpuCount_ = 0;
}

void PerfMonitor::BeginFrame() {
    const double now = env_.monotonicSeconds();
    if (now >= nextCheck_) {
        nextCheck_ = now + kCheckInterval;
        // A next scan far in the future means the clock went back: scan now rather than never.
        if (now >= shared_->nextScan || shared_->nextScan > now + kClockJump) Rescan(now);
        folder_ = shared_->folder;
        if (!shared_->enabled) {
            active_ = false;
            return;
        }
        if (!active_) {
            ResetStatistics(now);
            active_ = true;
        }
    } else if (!active_) {
        return;
    }
    frameStart_ = now;

    GpuTimestamps& gpu = *env_.gpu;
    if (!generated_) {
        for (int p = 0; p < kPairs; ++p) {
            start_[p] = gpu.Create();
            end_[p] = gpu.Create();
            inFlight_[p] = false;
        }
        ring_ = 0;
        generated_ = true;
    }
    // Only results the GL already has: asking for one that is not there would stall the frame.
    for (int p = 0; p < kPairs; ++p) {
        if (!inFlight_[p] || !gpu.Available(end_[p])) continue;
        const std::uint64_t t0 = gpu.Read(start_[p]), t1 = gpu.Read(end_[p]);
        inFlight_[p] = false;
        if (t0 < t1) {
            const double ms = static_cast<double>(t1 - t0) / 1e6;
            gpuSum_ += ms;
            ++gpuCount_;
            gpuMax_ = std::max(gpuMax_, ms);
        }
    }
    if (!inFlight_[ring_]) gpu.Record(start_[ring_]);
}

void PerfMonitor::EndFrame(int viewportWidth, int viewportHeight, float scale) {
    if (!active_) return;
    const double now = env_.monotonicSeconds();
    // A pair still in flight is left alone: this frame gets no GPU sample.
    if (generated_ && !inFlight_[ring_]) {
        env_.gpu->Record(end_[ring_]);
        inFlight_[ring_] = true;
        ring_ = (ring_ + 1) % kPairs;
    }
    const double cpuMs = (now - frameStart_) * 1000.0;
    cpuSum_ += cpuMs;
    ++cpuCount_;
    cpuMax_ = std::max(cpuMax_, cpuMs);

    if (now < nextWrite_) return;
    // A folder that does not exist, or cannot be written, drops the line; the window restarts
    // all the same.
    env_.appendToFile(folder_ + kLogFile, LogLine(now, viewportWidth, viewportHeight, scale));
    ResetStatistics(now);
}

std::string PerfMonitor::LogLine(double now, int viewportWidth, int viewportHeight, float scale) const {
    PerfLineValues v;
    v.time = env_.localTimeText();
    v.name = env_.pluginName ? env_.pluginName() : std::string();
    v.width = viewportWidth;
    v.height = viewportHeight;
    v.scale = scale;
    v.fps = cpuCount_ / std::max(now - windowStart_, 0.001);
    v.gpuMean = gpuCount_ > 0 ? gpuSum_ / gpuCount_ : -1.0;
    v.gpuMax = gpuMax_;
    v.cpuMean = cpuSum_ / std::max(cpuCount_, 1);
    v.cpuMax = cpuMax_;
    return FormatPerfLine(v);
}

void PerfMonitor::Release() {
    if (generated_) {
        for (int p = 0; p < kPairs; ++p) {
            env_.gpu->Delete(start_[p]);
            env_.gpu->Delete(end_[p]);
        }
    }
    generated_ = false;
    for (bool& f : inFlight_) f = false;
    ring_ = 0;
}

}  // namespace framework

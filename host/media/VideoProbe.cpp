#include "host/media/VideoProbe.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "host/media/InputSource.h"

namespace zelhost {

namespace {

// Runs argv (found on PATH, no shell) with its standard output captured and its standard error
// discarded; true on exit status 0.
bool Capture(const std::vector<std::string>& argv, std::string& output) {
    output.clear();
    std::vector<char*> args;  // made before fork: the child only calls what is safe there
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::dup2(fds[1], 1);
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) ::dup2(devnull, 2);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ffprobe's "key=value" lines (-of default=noprint_wrappers=1).
std::string Field(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    return {};
}

double Rate(const std::string& text) {  // "30000/1001", "12/1", "0/0"
    long num = 0, den = 0;
    if (std::sscanf(text.c_str(), "%ld/%ld", &num, &den) == 2 && num > 0 && den > 0)
        return static_cast<double>(num) / static_cast<double>(den);
    return 0.0;
}

long Count(const std::string& text) {
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && n >= 0 ? n : -1;
}

bool HasAlphaChannel(const std::string& pixelFormat) {
    for (const char* part : {"rgba", "bgra", "argb", "abgr"})
        if (pixelFormat.find(part) != std::string::npos) return true;
    return pixelFormat.rfind("yuva", 0) == 0 || pixelFormat.rfind("gbrap", 0) == 0 || pixelFormat.rfind("ya", 0) == 0;
}

std::string Trimmed(double v, const char* format) {
    char buf[48];
    std::snprintf(buf, sizeof buf, format, v);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s;
}

}  // namespace

bool ProbeVideo(const std::string& path, VideoInfo& info, std::string& error) {
    info = VideoInfo{};
    if (!ProgramOnPath("ffprobe")) {
        error = "input file '" + path + "' is not an image, and reading video needs ffprobe (part of ffmpeg), " +
                "which is not installed";
        return false;
    }
    const std::vector<std::string> base = {"ffprobe", "-v", "error", "-select_streams", "v:0", "-of",
                                           "default=noprint_wrappers=1"};
    std::vector<std::string> argv = base;
    for (const char* a : {"-show_entries",
                          "stream=codec_name,pix_fmt,width,height,avg_frame_rate,r_frame_rate,nb_frames:"
                          "stream_tags=alpha_mode:format=duration"})
        argv.emplace_back(a);
    argv.push_back(path);
    std::string text;
    if (!Capture(argv, text) || Field(text, "codec_name").empty()) {
        error = "input file '" + path + "' is neither a readable image nor a video ffmpeg can decode";
        return false;
    }
    info.codec = Field(text, "codec_name");
    info.pixelFormat = Field(text, "pix_fmt");
    info.width = static_cast<int>(Count(Field(text, "width")));
    info.height = static_cast<int>(Count(Field(text, "height")));
    info.fps = Rate(Field(text, "avg_frame_rate"));
    if (info.fps <= 0.0) info.fps = Rate(Field(text, "r_frame_rate"));
    info.seconds = std::atof(Field(text, "duration").c_str());
    info.frames = Count(Field(text, "nb_frames"));
    info.alpha = Field(text, "TAG:alpha_mode") == "1" || HasAlphaChannel(info.pixelFormat);
    if (info.width <= 0 || info.height <= 0 || info.width > 16384 || info.height > 16384) {
        error = "input file '" + path + "' holds a video stream of no usable size";
        return false;
    }
    // Matroska and WebM store no frame count: count the stream's packets (read, not decoded).
    if (info.frames < 0) {
        argv = base;
        for (const char* a : {"-count_packets", "-show_entries", "stream=nb_read_packets"}) argv.emplace_back(a);
        argv.push_back(path);
        if (Capture(argv, text)) info.frames = Count(Field(text, "nb_read_packets"));
    }
    return true;
}

std::vector<std::string> VideoDecoderArguments(const VideoInfo& info) {
    if (info.codec == "vp9") return {"-c:v", "libvpx-vp9"};
    if (info.codec == "vp8") return {"-c:v", "libvpx"};
    return {};
}

std::string HostRateFilter(double hostFps) { return "fps=" + Trimmed(hostFps, "%.9f"); }

std::string DescribeVideo(const std::string& path, const VideoInfo& info) {
    std::string text = "video " + path + " (";
    text += info.frames >= 0 ? std::to_string(info.frames) + " frame" + (info.frames == 1 ? "" : "s")
                             : std::string("frame count unknown");
    if (info.fps > 0.0) text += " at " + Trimmed(info.fps, "%.3f") + " fps";
    if (info.seconds > 0.0) text += ", " + Trimmed(info.seconds, "%.2f") + " s";
    text += info.alpha ? ", with alpha)" : ", no alpha)";
    return text;
}

}  // namespace zelhost

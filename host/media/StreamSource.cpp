#include "host/media/StreamSource.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zelhost {

StreamSource::~StreamSource() {
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::unique_ptr<StreamSource> StreamSource::Open(const std::vector<std::string>& ffmpegInput, int width, int height,
                                                 const std::string& label, std::string& error) {
    if (!ProgramOnPath("ffmpeg")) {
        error = label + " needs ffmpeg, which is not installed";
        return nullptr;
    }
    int pipefd[2];
    if (::pipe(pipefd) != 0) {
        error = std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno);
        return nullptr;
    }
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error"};
    args.insert(args.end(), ffmpegInput.begin(), ffmpegInput.end());
    const std::string scale = "scale=" + std::to_string(width) + ":" + std::to_string(height);
    for (const char* a : {"-an", "-vf"}) args.emplace_back(a);
    args.push_back(scale);
    for (const char* a : {"-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"}) args.emplace_back(a);
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        return nullptr;
    }
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        ::execvp("ffmpeg", argv.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    std::unique_ptr<StreamSource> s(new StreamSource);
    s->pid_ = pid;
    s->fd_ = pipefd[0];
    s->width_ = width;
    s->height_ = height;
    s->label_ = label;
    return s;
}

bool StreamSource::Frame(int index, double, Image& out, std::string& error) {
    if (index == lastIndex_ && !last_.Empty()) {
        out = last_;
        return true;
    }
    Image frame(width_, height_);
    std::size_t got = 0;
    while (got < frame.rgba.size()) {
        const ssize_t n = ::read(fd_, frame.rgba.data() + got, frame.rgba.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = label_ + ": ffmpeg delivered no more frames";
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    Premultiply(frame);
    last_ = frame;
    lastIndex_ = index;
    out = std::move(frame);
    return true;
}

std::unique_ptr<InputSource> OpenCameraSource(const std::string& device, int width, int height, std::string& error) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) {
        error = "camera '" + device + "' is not there: " + std::strerror(errno);
        return nullptr;
    }
    return StreamSource::Open({"-f", "v4l2", "-i", device}, width, height, "camera " + device, error);
}

namespace {

// The first video stream's size, as ffprobe reports it ("640x360").
bool ProbeVideoSize(const std::string& path, int& width, int& height) {
    if (!ProgramOnPath("ffprobe")) return false;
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
        ::close(fds[0]);
        ::close(fds[1]);
        ::execlp("ffprobe", "ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                 "stream=width,height", "-of", "csv=p=0:s=x", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    return std::sscanf(text.c_str(), "%dx%d", &width, &height) == 2 && width > 0 && height > 0 && width <= 16384 &&
           height <= 16384;
}

}  // namespace

std::unique_ptr<InputSource> OpenVideoStream(const std::string& path, int width, int height, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "input file '" + path + "' cannot be read";
        return nullptr;
    }
    // At the video's own size, as zel-render hands its frames over; the given size only when the
    // video cannot be probed.
    ProbeVideoSize(path, width, height);
    return StreamSource::Open({"-stream_loop", "-1", "-i", path}, width, height, "video " + path, error);
}

}  // namespace zelhost

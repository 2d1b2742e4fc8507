#include "host/media/StreamSource.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/media/VideoProbe.h"

namespace zelhost {

StreamSource::~StreamSource() { Stop(); }

void StreamSource::Stop() {
    if (pid_ > 0) {
        // ffmpeg only decodes into the pipe: killing it loses nothing, and spares the terminal the
        // "Broken pipe" it prints when the pipe closes under it. It is reaped before the pipe is
        // closed, so it cannot write into a closed pipe in between.
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pid_ = -1;
}

std::unique_ptr<StreamSource> StreamSource::Open(const std::vector<std::string>& ffmpegInput, int width, int height,
                                                 const std::string& label, std::string& error,
                                                 const std::string& filter, bool timed) {
    if (!ProgramOnPath("ffmpeg")) {
        error = label + " needs ffmpeg, which is not installed";
        return nullptr;
    }
    std::unique_ptr<StreamSource> s(new StreamSource);
    s->args_ = {"ffmpeg", "-nostdin", "-v", "error"};
    s->args_.insert(s->args_.end(), ffmpegInput.begin(), ffmpegInput.end());
    const std::string scale = "scale=" + std::to_string(width) + ":" + std::to_string(height);
    s->args_.insert(s->args_.end(), {"-an", "-vf", filter.empty() ? scale : filter + "," + scale, "-f", "rawvideo",
                                     "-pix_fmt", "rgba", "pipe:1"});
    s->width_ = width;
    s->height_ = height;
    s->timed_ = timed;
    s->label_ = label;
    if (!s->Start(error)) return nullptr;
    return s;
}

bool StreamSource::Start(std::string& error) {
    std::vector<char*> argv;  // made before fork: the child only calls what is safe there
    for (auto& a : args_) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int pipefd[2];
    if (::pipe(pipefd) != 0) {
        error = std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        return false;
    }
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        ::execvp("ffmpeg", argv.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    pid_ = pid;
    fd_ = pipefd[0];
    position_ = 0;
    return true;
}

bool StreamSource::ReadFrame(Image& frame, std::string& error) {
    frame = Image(width_, height_);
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
    ++position_;
    return true;
}

bool StreamSource::Frame(int index, double, Image& out, std::string& error) {
    if (index == lastIndex_ && !last_.Empty()) {
        out = last_;
        return true;
    }
    Image frame;
    if (timed_) {
        index = std::max(index, 0);
        if (index < position_) {  // back in host time: the stream starts again
            Stop();
            if (!Start(error)) return false;
        }
        while (position_ < index)
            if (!ReadFrame(frame, error)) return false;
    }
    if (!ReadFrame(frame, error)) return false;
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

std::unique_ptr<InputSource> OpenVideoStream(const std::string& path, double hostFps, std::string& error) {
    struct stat st {};
    // Worded as OpenInputSource words it: the preview and zel-render refuse alike.
    if (::stat(path.c_str(), &st) != 0) {
        error = "input '" + path + "' cannot be read: " + std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "input file '" + path + "' cannot be read";
        return nullptr;
    }
    if (!ProgramOnPath("ffmpeg")) {
        error = "input file '" + path + "' is not an image, and reading video needs ffmpeg, which is not installed";
        return nullptr;
    }
    VideoInfo info;
    if (!ProbeVideo(path, info, error)) return nullptr;
    // At the video's own size, as zel-render hands its frames over.
    std::vector<std::string> input = VideoDecoderArguments(info);
    input.insert(input.end(), {"-stream_loop", "-1", "-i", path});
    return StreamSource::Open(input, info.width, info.height, DescribeVideo(path, info), error,
                              HostRateFilter(hostFps), true);
}

}  // namespace zelhost

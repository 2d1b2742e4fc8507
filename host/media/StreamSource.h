// A live input through ffmpeg: a camera (v4l2 device) or a video decoded as it plays, read as raw
// RGBA frames from a pipe, one frame per new frame index (a frame index seen again gets the same
// picture). Videos loop. Unlike OpenInputSource nothing is decoded ahead into files, so a long
// video or an endless camera costs one frame of memory.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "host/media/InputSource.h"

namespace zelhost {

class StreamSource : public InputSource {
public:
    ~StreamSource() override;
    // ffmpegInput: the arguments that name the input (e.g. {"-f","v4l2","-i","/dev/video0"}); frames
    // are scaled to width x height. Null with a message when ffmpeg is missing or cannot start.
    static std::unique_ptr<StreamSource> Open(const std::vector<std::string>& ffmpegInput, int width, int height,
                                              const std::string& label, std::string& error);
    bool Frame(int index, double seconds, Image& out, std::string& error) override;
    std::string Describe() const override { return label_; }

private:
    StreamSource() = default;
    pid_t pid_ = -1;
    int fd_ = -1;
    int width_ = 0, height_ = 0;
    int lastIndex_ = -1;
    Image last_;
    std::string label_;
};

// A camera: the video4linux device through ffmpeg.
std::unique_ptr<InputSource> OpenCameraSource(const std::string& device, int width, int height, std::string& error);
// A video file played through ffmpeg, looping, at its own size (width x height when ffprobe cannot
// tell it).
std::unique_ptr<InputSource> OpenVideoStream(const std::string& path, int width, int height, std::string& error);

}  // namespace zelhost

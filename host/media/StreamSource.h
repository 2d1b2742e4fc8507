// A live input through ffmpeg: a camera (v4l2 device) or a video decoded as it plays, read as raw
// RGBA frames from a pipe (a frame index seen again gets the same picture). Unlike
// OpenInputSource nothing is decoded ahead into files, so a long video or an endless camera costs
// one frame of memory.
//
// A camera hands out its next frame for each new frame index. A video plays at its own timing
// against host time: ffmpeg delivers one frame per host frame, so frame index f shows the clip at
// host time f / hostFps (frames skipped by a jump ahead are read and dropped; a jump back starts
// ffmpeg again), it loops at its own length, and keeps the alpha it carries.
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
    // ffmpegInput: the arguments that name the input (e.g. {"-f","v4l2","-i","/dev/video0"});
    // filter: a video filter run before the scale to width x height (empty: none); timed: frame
    // indices are host frames of the stream (a video retimed by `filter`) rather than "the next
    // frame" (a camera). Null with a message when ffmpeg is missing or cannot start.
    static std::unique_ptr<StreamSource> Open(const std::vector<std::string>& ffmpegInput, int width, int height,
                                              const std::string& label, std::string& error,
                                              const std::string& filter = {}, bool timed = false);
    bool Frame(int index, double seconds, Image& out, std::string& error) override;
    std::string Describe() const override { return label_; }

private:
    StreamSource() = default;
    bool Start(std::string& error);
    void Stop();
    bool ReadFrame(Image& frame, std::string& error);
    std::vector<std::string> args_;
    pid_t pid_ = -1;
    int fd_ = -1;
    int width_ = 0, height_ = 0;
    bool timed_ = false;
    int position_ = 0;  // timed: the frame index the pipe delivers next
    int lastIndex_ = -1;
    Image last_;
    std::string label_;
};

// A camera: the video4linux device through ffmpeg.
std::unique_ptr<InputSource> OpenCameraSource(const std::string& device, int width, int height, std::string& error);
// A video file played through ffmpeg at its own timing against host time (hostFps host frames a
// second), looping, at its own size. Null with a message naming the file when it is no video.
std::unique_ptr<InputSource> OpenVideoStream(const std::string& path, double hostFps, std::string& error);

}  // namespace zelhost

// What ffprobe says about a video file's first video stream, and the ffmpeg arguments that decode
// it as a user expects: at the clip's own timing against host time, with its alpha.
#pragma once

#include <string>
#include <vector>

namespace zelhost {

struct VideoInfo {
    std::string codec;     // ffprobe's codec name: "h264", "vp9", "prores", ...
    std::string pixelFormat;
    int width = 0, height = 0;
    long frames = -1;      // frames in the stream (the container's count, else its packets); -1 unknown
    double fps = 0.0;      // average frame rate; 0 unknown
    double seconds = 0.0;  // duration; 0 unknown
    bool alpha = false;    // the stream carries an alpha channel
};

// Probes `path` with ffprobe (quietly: its own messages never reach the terminal). False with a
// message naming the file when ffprobe is missing or the file holds no video stream it can read.
bool ProbeVideo(const std::string& path, VideoInfo& info, std::string& error);

// The decoder arguments that go before "-i". ffmpeg's own VP8 and VP9 decoders drop the alpha a
// WebM carries beside the picture; libvpx's decoders keep it.
std::vector<std::string> VideoDecoderArguments(const VideoInfo& info);

// The filter that hands out one frame per host frame at hostFps: each host frame shows the clip's
// frame nearest in time, so a clip lasts as long at any host frame rate. "fps=30".
std::string HostRateFilter(double hostFps);

// "video clip.webm (90 frames at 12 fps, 7.5 s, with alpha)".
std::string DescribeVideo(const std::string& path, const VideoInfo& info);

}  // namespace zelhost

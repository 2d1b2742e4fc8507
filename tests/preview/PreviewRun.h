// Running zel-preview for real: an Xvfb server of the test's own (started with -displayfd, so the
// test waits for it to be ready rather than for a while), the preview as a process on it, its
// screenshots read back and cropped to the output region it reports.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/media/Image.h"

namespace previewtest {

class VirtualDisplay {
public:
    ~VirtualDisplay();
    // False with a message when Xvfb is missing or does not come up: the caller fails the test.
    // `screen` is the screen's size, "WIDTHxHEIGHT".
    bool Start(std::string& error, const std::string& screen = "1920x1200");
    const std::string& Name() const { return name_; }  // ":N"

private:
    int pid_ = -1;
    std::string name_;
};

class Scratch {
public:
    Scratch();
    ~Scratch();
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

struct ProcessResult {
    int exitCode = -1;  // 128 + signal when killed by one
    std::string out, err;
};

// Runs argv with extra "NAME=VALUE" environment entries; onLine sees each stdout line as it comes
// (the run waits while it works).
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::function<void(const std::string&)>& onLine = nullptr);

bool WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);
bool CopyFile(const std::string& from, const std::string& to);

// "zel-preview: shot FILE output X Y W H ..." lines of a run, in order.
struct ShotLine {
    std::string file;
    int x = 0, y = 0, width = 0, height = 0;
};
std::vector<ShotLine> ShotLines(const std::string& out);

// The shot's output region (as reported), as an opaque image.
bool LoadShotRegion(const ShotLine& shot, zelhost::Image& out, std::string& error);
zelhost::Image Crop(const zelhost::Image& in, int x, int y, int width, int height);

struct ImageDiff {
    int maxChannel = 0;        // largest difference of one RGB channel, 0..255
    double changedShare = 0.0;  // share of pixels with any RGB difference
};
ImageDiff CompareRgb(const zelhost::Image& a, const zelhost::Image& b);

}  // namespace previewtest

// Where the input frames come from: one still image, a folder of images played as a sequence
// (natural sort order, looping), a video decoded through ffmpeg, or the synthetic performer.
// Every source hands out premultiplied, top-down images.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/media/Image.h"

namespace zelhost {

class InputSource {
public:
    virtual ~InputSource() = default;
    // The image for frame `index` at host time `seconds`. False with a message naming the file.
    virtual bool Frame(int index, double seconds, Image& out, std::string& error) = 0;
    virtual std::string Describe() const = 0;
};

// The performer rendered at width x height.
std::unique_ptr<InputSource> MakeSyntheticSource(int width, int height);
// The second synthetic picture (a mixer's other input): moving colour bands.
std::unique_ptr<InputSource> MakeSyntheticBackdropSource(int width, int height);

// An image file, a folder of PNG/JPEG images (one image per frame index), or (when ffmpeg is on
// PATH) a video file. A video plays at its own timing against host time: frame index f, sent at
// host time f / hostFps, shows the clip's frame of that moment, and the clip loops at its own
// length; at most maxFrames host frames of it are decoded, with the alpha it carries. Null with a
// message naming the path on failure.
std::unique_ptr<InputSource> OpenInputSource(const std::string& path, int maxFrames, double hostFps,
                                             std::string& error);

// The image files of a folder (.png, .jpg, .jpeg in any case), in natural order: "f2" before "f10".
bool ListImageFiles(const std::string& folder, std::vector<std::string>& files, std::string& error);
bool NaturalLess(const std::string& a, const std::string& b);

// Runs argv[0] found on PATH with the arguments, no shell in between; true on exit status 0.
bool RunProgram(const std::vector<std::string>& argv);

// True when an executable of that name is on PATH.
bool ProgramOnPath(const std::string& name);

}  // namespace zelhost

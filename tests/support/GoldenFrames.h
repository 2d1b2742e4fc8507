// Stored reference frames ("goldens") and the one rule by which a rendered frame matches one.
//
// The rule: a change of rounding order is allowed, a change of formula is not. Two GPUs, two
// driver versions or two equivalent orders of the same arithmetic disagree by a step or two here
// and there; a changed constant or expression moves many channels, or a few by a lot. A frame
// matches its golden when
//   - at least 99.5 % of its channels are within 2/255 of the golden's,
//   - no channel is more than 24/255 away, and
//   - the mean absolute difference over all channels is at most 0.25/255.
// The goldens are PNG files holding the plug-in's premultiplied RGBA output as it is (not
// un-premultiplied), rows top-down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/media/Image.h"

namespace zeltest {

struct GoldenPolicy {
    static constexpr int kNearSteps = 2;           // "within 2/255"
    static constexpr double kNearShareMin = 0.995;  // of all channels
    static constexpr int kLargestSteps = 24;       // no channel beyond this
    static constexpr double kMeanStepsMax = 0.25;  // mean absolute difference, in 1/255 steps
};

// The three figures the rule looks at, over every channel of two same-sized frames.
struct GoldenFigures {
    double nearShare = 0.0;  // share of channels within kNearSteps
    int largest = 0;         // largest absolute difference, in steps
    double mean = 0.0;       // mean absolute difference, in steps
    bool sameSize = false;

    bool Holds() const;
    // "within 2/255: 99.93 % (min 99.5 %), largest 3/255 (max 24), mean 0.012/255 (max 0.25)"
    std::string Describe() const;
};

GoldenFigures CompareToGolden(const zelhost::Image& actual, const zelhost::Image& golden);

// |actual - golden| per channel, scaled by 8 so small differences show, alpha forced opaque.
zelhost::Image DifferenceImage(const zelhost::Image& actual, const zelhost::Image& golden);

}  // namespace zeltest

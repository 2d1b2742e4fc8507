// The one piece of advice the hosts give about an input: footage opaque everywhere fed to a
// plug-in that takes its performer from the input's alpha.
#pragma once

#include <string>
#include <vector>

#include "host/cli/CliSupport.h"
#include "host/driver/FFGLHost.h"
#include "host/media/Image.h"

namespace zelhost {

// True when every pixel of the image is opaque (and there is a pixel).
bool IsOpaqueEverywhere(const Image& image);

// The warning for a first input frame that is opaque everywhere while the plug-in's "Scope" is
// "Person" and its "Mask_Source" "Alpha (Vorlith)" (the performer is the input's alpha, so the
// whole picture is the performer); empty otherwise, and for a plug-in without these options.
// An option's value between labels counts as the nearest label.
std::string OpaqueInputWarning(const std::vector<ParamInfo>& params, const std::vector<ResolvedValue>& values,
                               const Image& firstFrame);

}  // namespace zelhost

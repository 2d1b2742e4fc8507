// What the host tools know of plug-ins built on our own framework, beyond the FFGL interface, in
// one place for zel-render, zel-preview, the gallery and the checker: the switches such a plug-in
// reads from the environment as it loads, the line its pass timer prints, the parameter whose
// value says at which scale it renders, and the mask options that make an opaque input worth a
// warning. Any other plug-in ignores the switches and has no such parameters, so the tools stay
// hosts for any plug-in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/driver/RenderSession.h"

namespace zelhost {

struct PluginHints {
    // Follow host time (FX_DEMO_CLOCK) rather than the wall clock, so the same command gives the
    // same frames on every machine. Off clears a switch inherited from our own environment.
    bool hostTime = true;
    // Print the pass timings on stderr every 30 frames (FX_PASS_TIMES). Off leaves the
    // environment as it is.
    bool passTimes = false;
};

// Sets this process's environment for the plug-ins it loads from now on (they read it once, as
// they load).
void ApplyPluginHints(const PluginHints& hints);

// How a person makes such a plug-in follow host time, for messages.
std::string HostTimeHint();

// What starts the pass timer's line ("passes ms: stab 0.4 fields 1.2 …").
extern const char* const kPassTimesMark;

// The scale such a plug-in renders its main pass at for the session's output size: its
// "Render_Scale" value under the framework's own rule (the FFGL interface has no way to ask).
// Empty when the plug-in has no such option parameter.
std::optional<float> RenderScaleOf(const RenderSession& session);
// "  scale 75%", for a progress line or an overlay; "" when there is no scale.
std::string RenderScaleNote(const RenderSession& session);

// The warning for a first input frame that is opaque everywhere (every alpha 255, and a pixel at
// all) while the plug-in's "Scope" is "Person" and its "Mask_Source" "Alpha (Vorlith)": the
// performer is then the input's alpha, so the whole picture is the performer. Empty otherwise,
// and for a plug-in without these options. An option's value between labels counts as the nearest
// label (a tie as the later one).
std::string OpaqueInputWarning(const std::vector<ParamInfo>& params, const std::vector<ResolvedValue>& values,
                               const Image& firstFrame);

}  // namespace zelhost

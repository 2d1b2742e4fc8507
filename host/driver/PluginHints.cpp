#include "host/driver/PluginHints.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "framework/math/RenderScale.h"

namespace zelhost {

namespace {

constexpr const char* kHostTimeSwitch = "FX_DEMO_CLOCK";
constexpr const char* kPassTimesSwitch = "FX_PASS_TIMES";

}  // namespace

const char* const kPassTimesMark = "passes ms:";

namespace {

// The plug-ins ask only whether a switch is there, so any value says "on".
void Switch(const char* name, bool on) {
#ifdef _WIN32
    // An empty value removes the variable.
    ::_putenv_s(name, on ? "1" : "");
#else
    if (on)
        ::setenv(name, "1", 1);
    else
        ::unsetenv(name);
#endif
}

}  // namespace

void ApplyPluginHints(const PluginHints& hints) {
    Switch(kHostTimeSwitch, hints.hostTime);
    if (hints.passTimes) Switch(kPassTimesSwitch, true);
}

std::string HostTimeHint() {
    return std::string("Zel Ryndel plug-ins follow host time with ") + kHostTimeSwitch +
           "=1 in their environment";
}

std::optional<float> RenderScaleOf(const RenderSession& session) {
    const auto& params = session.Parameters();
    const auto& values = session.Values();
    for (std::size_t i = 0; i < params.size() && i < values.size(); ++i) {
        if (params[i].name == "Render_Scale" && params[i].type == FF_TYPE_OPTION && !values[i].isText)
            return framework::RenderScaleFor(values[i].value, session.Options().width,
                                             session.Options().height);
    }
    return std::nullopt;
}

std::string RenderScaleNote(const RenderSession& session) {
    const auto scale = RenderScaleOf(session);
    if (!scale) return std::string();
    char buf[32];
    std::snprintf(buf, sizeof buf, "  scale %.0f%%", static_cast<double>(*scale) * 100.0);
    return buf;
}

namespace {

// The label of the option `name` at its value (the nearest element; a tie goes to the later one,
// as rounding half up does), or "" when there is no such option.
std::string CurrentLabel(const std::vector<ParamInfo>& params, const std::vector<ResolvedValue>& values,
                         const char* name) {
    for (std::size_t i = 0; i < params.size() && i < values.size(); ++i) {
        const ParamInfo& p = params[i];
        if (p.name != name || !p.IsOption() || p.elements.empty() || values[i].isText) continue;
        std::size_t best = 0;
        for (std::size_t e = 1; e < p.elements.size(); ++e) {
            if (std::fabs(p.elements[e].value - values[i].value) <=
                std::fabs(p.elements[best].value - values[i].value))
                best = e;
        }
        return p.elements[best].name;
    }
    return "";
}

bool IsOpaqueEverywhere(const Image& image) {
    for (std::size_t i = 3; i < image.rgba.size(); i += 4)
        if (image.rgba[i] != 255) return false;
    return !image.rgba.empty();
}

}  // namespace

std::string OpaqueInputWarning(const std::vector<ParamInfo>& params, const std::vector<ResolvedValue>& values,
                               const Image& firstFrame) {
    if (CurrentLabel(params, values, "Scope") != "Person" ||
        CurrentLabel(params, values, "Mask_Source") != "Alpha (Vorlith)" || !IsOpaqueEverywhere(firstFrame))
        return "";
    return "the input is opaque everywhere (alpha 1) and \"Mask_Source\" is \"Alpha (Vorlith)\": the whole "
           "picture is taken as the performer and covers the effect. Give the input an alpha key, or set "
           "\"Mask_Source\" to \"Luma Key\" for a performer brighter than \"Luma_Key\" over a darker "
           "backdrop";
}

}  // namespace zelhost

#include "host/driver/OpaqueInput.h"

#include <cmath>

namespace zelhost {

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

}  // namespace

bool IsOpaqueEverywhere(const Image& image) {
    for (std::size_t i = 3; i < image.rgba.size(); i += 4)
        if (image.rgba[i] != 255) return false;
    return !image.rgba.empty();
}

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

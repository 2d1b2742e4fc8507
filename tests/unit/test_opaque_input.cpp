// The hosts' advice about footage opaque everywhere: given only while the plug-in takes its
// performer from the input's alpha, never for a plug-in without those options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/driver/PluginHints.h"

using namespace zelhost;

namespace {

ParamInfo Option(const char* name, std::vector<ParamElement> labels) {
    ParamInfo p;
    p.name = name;
    p.displayName = name;
    p.type = FF_TYPE_OPTION;
    p.elements = std::move(labels);
    p.max = static_cast<float>(p.elements.size() - 1);
    return p;
}

Image Filled(int w, int h, std::uint8_t alpha) {
    Image img(w, h);
    for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = alpha;
    return img;
}

TEST(OpaqueInputWarning, OnlyWhileThePerformerIsTheInputsAlpha) {
    const ParamInfo radius = [] {
        ParamInfo p;
        p.name = "Radius";
        return p;
    }();
    const std::vector<ParamInfo> ours = {
        radius, Option("Scope", {{"Full Frame", 0.0f}, {"Person", 1.0f}}),
        Option("Mask_Source", {{"Alpha (Vorlith)", 0.0f}, {"Luma Key", 1.0f}})};
    auto values = [](float scope, float source) {
        std::vector<ResolvedValue> v(3);
        v[0].value = 0.3f;
        v[1].value = scope;
        v[2].value = source;
        return v;
    };
    const Image opaque = Filled(8, 4, 255);
    Image oneKeyed = opaque;
    oneKeyed.At(7, 3)[3] = 254;

    struct Case {
        const char* what;
        std::vector<ParamInfo> params;
        std::vector<ResolvedValue> values;
        const Image* frame;
        bool warns;
    };
    const Case cases[] = {
        {"person from the alpha, opaque footage", ours, values(1, 0), &opaque, true},
        {"a value short of the middle is still the alpha", ours, values(1, 0.4f), &opaque, true},
        {"one pixel with a key", ours, values(1, 0), &oneKeyed, false},
        {"luma key", ours, values(1, 1), &opaque, false},
        {"between labels, nearer the luma key", ours, values(1, 1.6f), &opaque, false},
        {"full frame", ours, values(0, 0), &opaque, false},
        {"a plug-in without the options", {radius}, {ResolvedValue{}}, &opaque, false},
        {"no picture", ours, values(1, 0), nullptr, false},
    };
    const Image empty;
    for (const Case& c : cases) {
        const std::string w = OpaqueInputWarning(c.params, c.values, c.frame ? *c.frame : empty);
        EXPECT_EQ(!w.empty(), c.warns) << c.what << ": " << w;
        if (c.warns) {
            EXPECT_NE(w.find("\"Luma Key\""), std::string::npos) << w;
        }
    }
}

}  // namespace

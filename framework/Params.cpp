#include "framework/Params.h"

#include <cassert>

#include "ffgl/FFGLQuickStart.h"
#include "framework/debris/Materials.h"
#include "framework/math/RenderScale.h"

namespace framework {

namespace {

ParamDefinition Range(const char* name, ParamGroup group, float value, float min, float max) {
    return {name, group, value, min, max, {}, value};
}

ParamDefinition Option(const char* name, ParamGroup group, unsigned value, std::vector<std::string> labels) {
    const float v = static_cast<float>(value);
    return {name, group, v, 0.0f, 0.0f, std::move(labels), v};
}

// Built on first use: the rows hold strings, and a global table of them would be initialised in an
// order no other global can rely on.
const std::vector<ParamDefinition>& Table() {
    using G = ParamGroup;
    static const std::vector<ParamDefinition> table = [] {
        std::vector<ParamDefinition> t = {
            Option("Motion_Mode", G::Motion, 0, {"No Motion", "Motion"}),
            Range("Motion", G::Motion, 1.0f, 0.0f, 1.0f),
            Range("Motion_Sens", G::Motion, 0.6f, 0.0f, 1.0f),
            Range("Motion_Decay", G::Motion, 0.92f, 0.0f, 0.99f),
            Range("Studio_3D", G::Studio3D, 0.0f, 0.0f, 1.0f),
            Range("Debris", G::Always, 0.35f, 0.0f, 1.0f),
            Range("Collide", G::Always, 1.0f, 0.0f, 1.0f),
            Range("Ground", G::Always, 1.0f, 0.0f, 1.0f),
            Option("Material", G::Always, debris::kMaterialNone, debris::MaterialOptionLabels()),
            Range("Edge_Smooth", G::Always, 0.8f, 0.0f, 1.0f),
            Range("Inertia", G::Always, 1.0f, 0.0f, 2.0f),
            Option("Scope", G::Always, 1, {"Full Frame", "Person"}),
            Option("Mask_Source", G::Always, 0, {"Alpha (Vorlith)", "Luma Key"}),
            Range("Luma_Key", G::Always, 0.12f, 0.0f, 1.0f),
            Option("Render_Scale", G::Always, kScaleAuto, {"Auto", "Full", "75%", "50%"}),
            // The effect's own: without it the relief's volume block stays in (as in the
            // all-in-one program), hence the fallback 1.
            Range("Volume_3D", G::Effect, 0.0f, 0.0f, 1.0f),
        };
        t.back().fallback = 1.0f;
        return t;
    }();
    return table;
}

}  // namespace

const ParamDefinition& Definition(Param p) {
    const int i = static_cast<int>(p);
    assert(i >= 0 && i < kParamCount && "a framework parameter");
    return Table()[static_cast<std::size_t>(i)];
}

FrameParams FrameParams::Read(const ffglqs::Plugin& plugin) {
    FrameParams out;
    for (int i = 0; i < kParamCount; ++i) {
        const ParamDefinition& row = Table()[static_cast<std::size_t>(i)];
        const auto param = plugin.GetParam(std::string(row.name));
        out.values_[i] = param ? param->GetValue() : row.fallback;
    }
    return out;
}

FrameParams FrameParams::Fallbacks() {
    FrameParams out;
    for (int i = 0; i < kParamCount; ++i) out.values_[i] = Table()[static_cast<std::size_t>(i)].fallback;
    return out;
}

}  // namespace framework

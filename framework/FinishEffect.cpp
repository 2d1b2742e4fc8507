// FinishEffect: the framework's parameter table appended behind the effect's own parameters, the
// display names, the options the frame pipeline and the program assembly read, and the program
// text handed to the SDK.
#include <algorithm>
#include <string>
#include <vector>

#include "framework/FXBase.h"
#include "framework/ParamNames.h"
#include "framework/ProgramAssembly.h"
#include "framework/debris/Materials.h"

namespace {

using ffglqs::ParamOption;
using ffglqs::ParamRange;
namespace P = framework::param;

// Mask presets: which defaults "Scope" and "Mask_Source" get.
struct MaskDefaults {
    unsigned scope;       // 0 "Full Frame", 1 "Person"
    unsigned maskSource;  // 0 "Alpha (Vorlith)", 1 "Luma Key"
};

MaskDefaults MaskDefaultsFor(int maskPreset) {
    switch (maskPreset) {
        case 1:
            return {1, 1};  // person, luma key
        case 2:
            return {0, 0};  // full frame, alpha
        default:
            return {1, 0};  // person, alpha
    }
}

std::string DisplayName(std::string name) {
    std::replace(name.begin(), name.end(), '_', ' ');
    return name;
}

}  // namespace

void FXBase::FinishEffect(const std::string& effectSource, bool make3D, int autoMaterial, int maskPreset) {
    options_.autoMaterial = std::clamp(autoMaterial, 0, debris::kMaterialCount - 1);

    // An effect that brings its own "Motion_Sens" brings its own motion controls.
    const auto& own = GetParams();
    const bool ownMotion = std::any_of(own.begin(), own.end(),
                                       [](const auto& p) { return p && p->GetName() == P::kMotionSens; });
    if (!ownMotion) {
        AddParam(ParamOption::Create(P::kMotionMode, {"No Motion", "Motion"}, 0));
        AddParam(ParamRange::Create(P::kMotion, 1.0f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create(P::kMotionSens, 0.6f, {0.0f, 1.0f}));
        AddParam(ParamRange::Create(P::kMotionDecay, 0.92f, {0.0f, 0.99f}));
        options_.motionGroup = true;
    }

    options_.genericInertia = !fx::EffectSourceHandlesInertia(effectSource);

    if (make3D) {
        AddParam(ParamRange::Create(P::kStudio3D, 0.0f, {0.0f, 1.0f}));
        options_.make3D = true;
    }

    const MaskDefaults mask = MaskDefaultsFor(maskPreset);
    AddParam(ParamRange::Create(P::kDebris, 0.35f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create(P::kCollide, 1.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create(P::kGround, 1.0f, {0.0f, 1.0f}));
    AddParam(ParamOption::Create(P::kMaterial, debris::MaterialOptionLabels(), 0));
    AddParam(ParamRange::Create(P::kEdgeSmooth, 0.8f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create(P::kInertia, 1.0f, {0.0f, 2.0f}));
    AddParam(ParamOption::Create(P::kScope, {"Full Frame", "Person"}, mask.scope));
    AddParam(ParamOption::Create(P::kMaskSource, {"Alpha (Vorlith)", "Luma Key"}, mask.maskSource));
    AddParam(ParamRange::Create(P::kLumaKey, 0.12f, {0.0f, 1.0f}));
    AddParam(ParamOption::Create(P::kRenderScale, {"Auto", "Full", "75%", "50%"}, 0));

    const auto& all = GetParams();
    for (FFUInt32 i = 0; i < all.size(); ++i) {
        if (all[i]) SetParamDisplayName(i, DisplayName(all[i]->GetName()), false);
    }

    fx::EffectOptions program;
    program.genericInertia = options_.genericInertia;
    program.make3D = options_.make3D;
    program.motionGroup = options_.motionGroup;
    // The all-in-one text stays the one handed to the SDK; FragmentTextForInit and the frame
    // driver build the variants from the same source.
    SetFragmentShader(fx::AssembleEffectProgram(effectSource, program));
    effectSource_ = effectSource;
}

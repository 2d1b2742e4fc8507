// FinishEffect: the framework's parameters (Params.h) appended behind the effect's own, the display
// names, the options the frame pipeline and the program assembly read, and the program text handed
// to the SDK.
#include <algorithm>
#include <string>

#include "framework/FXBase.h"
#include "framework/Params.h"
#include "framework/ProgramAssembly.h"

namespace {

using framework::Param;

// Mask presets: the defaults "Scope" and "Mask_Source" get (label indices).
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
    options_.motionGroup = !GetParam(std::string(framework::Name(Param::MotionSens)));
    options_.genericInertia = !fx::EffectSourceHandlesInertia(effectSource);
    options_.make3D = make3D;
    options_.mayDiscard = fx::EffectSourceMayDiscard(effectSource);

    const MaskDefaults mask = MaskDefaultsFor(maskPreset);
    for (int i = 0; i < framework::kParamCount; ++i) {
        const Param id = static_cast<Param>(i);
        const framework::ParamDefinition& p = framework::Definition(id);
        if (p.group == framework::ParamGroup::Effect) continue;
        if (p.group == framework::ParamGroup::Motion && !options_.motionGroup) continue;
        if (p.group == framework::ParamGroup::Studio3D && !make3D) continue;
        if (!p.IsOption()) {
            AddParam(ffglqs::ParamRange::Create(p.name, p.defaultValue, {p.min, p.max}));
            continue;
        }
        unsigned value = static_cast<unsigned>(p.defaultValue);
        if (id == Param::Scope) value = mask.scope;
        if (id == Param::MaskSource) value = mask.maskSource;
        AddParam(ffglqs::ParamOption::Create(p.name, p.labels, value));
    }

    const auto& all = GetParams();
    for (FFUInt32 i = 0; i < all.size(); ++i) {
        if (all[i]) SetParamDisplayName(i, DisplayName(all[i]->GetName()), false);
    }

    // The all-in-one text stays the one handed to the SDK; FragmentTextForInit and the frame
    // driver build the variants from the same source.
    SetFragmentShader(fx::AssembleEffectProgram(effectSource, options_));
    main_.SetEffectSource(effectSource);
}

#include "effects/OMRA_Ryndel.h"

#include "effects/RyndelSource.h"
#include "framework/debris/Materials.h"

using ffglqs::ParamRange;

OMRA_Ryndel::OMRA_Ryndel() : OMRA_Ryndel(effects::RyndelFragmentSource()) {}

OMRA_Ryndel::OMRA_Ryndel(const std::string& fragmentSource) {
    AddParam(ParamRange::Create("Center_X", 0.5f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Center_Y", 0.5f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Radius", 0.33f, {0.05f, 0.8f}));
    AddParam(ParamRange::Create("Thickness", 0.5f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Swirl", 1.0f, {0.0f, 3.0f}));
    AddParam(ParamRange::Create("Speed", 0.6f, {0.0f, 3.0f}));
    AddParam(ParamRange::Create("Outline", 0.6f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Volume_3D", 0.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Mix", 1.0f, {0.0f, 1.0f}));
    // 3D relief on, debris "Auto" = "Gas Fire", mask preset 0 (person, alpha).
    constexpr int kAutoMaterial = debris::MaterialIndex("Gas Fire");
    static_assert(kAutoMaterial >= 0, "no such debris material");
    FinishEffect(fragmentSource, true, kAutoMaterial, 0);
}

OMRA_Ryndel::~OMRA_Ryndel() = default;

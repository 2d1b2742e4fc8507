#include "framework/debris/Materials.h"

#include <algorithm>
#include <cctype>

#include "framework/math/FrameMath.h"

namespace debris {

namespace {

constexpr const char* kShapeNames[] = {
#define ZEL_DEBRIS_SHAPE_NAME(model) #model,
    ZEL_DEBRIS_SHAPES(ZEL_DEBRIS_SHAPE_NAME)
#undef ZEL_DEBRIS_SHAPE_NAME
};

int ClampIndex(int index) { return std::clamp(index, 0, kMaterialCount - 1); }

}  // namespace

std::string ShapeConstant(Shape shape) {
    const int k = static_cast<int>(shape);
    if (k < 0 || k >= kShapeCount) return "";
    std::string name = std::string("SHAPE_") + kShapeNames[k];
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

std::string ShapeDefines() {
    std::string text;
    for (int k = 0; k < kShapeCount; ++k)
        text += "#define " + ShapeConstant(static_cast<Shape>(k)) + " " + std::to_string(k) + "\n";
    return text;
}

const DebrisMaterial& Material(int index) { return kMaterials[ClampIndex(index)]; }

std::vector<std::string> MaterialOptionLabels() {
    std::vector<std::string> labels(std::begin(kMaterialOptionLead), std::end(kMaterialOptionLead));
    for (const DebrisMaterial& m : kMaterials) labels.emplace_back(m.name);
    return labels;
}

int SelectMaterial(float materialParam, int autoMaterial) {
    const int option = framework::RoundHalfAway(materialParam);
    return ClampIndex(option >= kFirstMaterialOption ? option - kFirstMaterialOption : autoMaterial);
}

std::vector<framework::PassUniform> SimulationMaterialUniforms(const DebrisMaterial& m,
                                                               const DebrisParams& p) {
    using U = framework::PassUniform;
    return {U::Float("mG", m.mG),
            U::Float("mTau", m.mTau),
            U::Float("mInherit", m.mInherit),
            U::Float("mPop", m.mPop),
            U::Float("mSpin", m.mSpin),
            U::Float("mLife", m.mLife),
            U::Float("mSizeMin", m.mSizeMin),
            U::Float("mSizeMax", m.mSizeMax),
            U::Float("mSpawn", m.mSpawn),
            U::Float("mDrip", m.mDrip),
            U::Float("mTurb", m.mTurb),
            U::Float("mSizeBy", m.mSizeBy),
            U::Float("mRest", m.mRest),
            U::Float("mFric", m.mFric),
            U::Float("mCollide", m.mCollide * p.collide),
            U::Float("mFloor", p.ground)};
}

std::vector<framework::PassUniform> DrawingMaterialUniforms(const DebrisMaterial& m) {
    using U = framework::PassUniform;
    return {U::Float("mLife", m.mLife),         U::Float("mStretch", m.mStretch),
            U::Float("mExpand", m.mExpand),     U::Float("mTwinkle", m.mTwinkle),
            U::Float("mAdditive", m.mAdditive), U::Float("mQuant", m.mQuant),
            U::Float("mFlutA", m.mFlutA),       U::Float("mFlutW", m.mFlutW)};
}

}  // namespace debris

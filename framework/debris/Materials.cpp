#include "framework/debris/Materials.h"

#include <algorithm>

#include "framework/math/FrameMath.h"

namespace debris {

namespace {

// clang-format off
// Columns: mG mTau mInherit mPop mSpin mFlutA mFlutW mStretch mExpand mTwinkle mAdditive mLife
//          mSizeMin mSizeMax mSpawn mDrip mQuant mTurb mShape mSizeBy mRest mFric mCollide
const DebrisMaterial kPresets[kMaterialCount] = {
    // "Fragment": near-weightless, carried by the body, quick drag, tumbling
    {0.03f, 0.3f, 2.0f, 0.13f, 3.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.8f,
     0.012f, 0.034f, 1.0f, 0.0f, 0.0f, 0.0f, 0, 0.3f, 0.25f, 0.4f, 1.0f},
    // "Solid": heavy, slow to brake, bouncy, fast spin
    {4.9f, 2.5f, 1.2f, 0.35f, 6.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.2f,
     0.012f, 0.03f, 1.0f, 0.0f, 0.0f, 0.0f, 1, 1.0f, 0.45f, 0.3f, 1.0f},
    // "Leaf Paper": very high drag, flutters, lives long
    {4.9f, 0.09f, 1.4f, 0.2f, 1.5f, 0.28f, 5.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f,
     0.016f, 0.032f, 1.0f, 0.0f, 0.0f, 0.0f, 2, 0.5f, 0.1f, 0.6f, 1.0f},
    // "Water": small drops, many, drips, violent moves give smaller drops
    {4.9f, 1.5f, 1.3f, 0.45f, 0.0f, 0.0f, 0.0f, 0.12f, 0.0f, 0.0f, 0.0f, 1.4f,
     0.004f, 0.012f, 2.2f, 1.0f, 0.0f, 0.0f, 3, -1.0f, 0.05f, 0.25f, 1.0f},
    // "Viscous": water that sticks: more drag, no bounce, much friction
    {4.9f, 0.9f, 0.9f, 0.15f, 0.0f, 0.0f, 0.0f, 0.25f, 0.0f, 0.0f, 0.0f, 1.6f,
     0.008f, 0.022f, 1.0f, 1.0f, 0.0f, 0.0f, 3, -0.5f, 0.0f, 0.9f, 1.0f},
    // "Gas Fire": rises, turbulent, expands, half glow
    {-0.9f, 0.45f, 0.8f, 0.1f, 0.8f, 0.0f, 0.0f, 0.0f, 2.2f, 0.0f, 0.5f, 2.0f,
     0.02f, 0.045f, 1.2f, 0.0f, 0.0f, 0.25f, 4, 1.0f, 0.0f, 0.05f, 1.0f},
    // "Light": floaty glowing points that pass through everything
    {0.0f, 0.35f, 0.7f, 0.08f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f,
     0.006f, 0.016f, 1.6f, 0.0f, 0.0f, 0.05f, 5, 0.0f, 0.0f, 0.0f, 0.0f},
    // "Sparks": short-lived fast streaks, bouncy
    {2.2f, 0.7f, 1.6f, 0.3f, 0.0f, 0.0f, 0.0f, 0.35f, 0.0f, 0.3f, 1.0f, 0.9f,
     0.004f, 0.01f, 2.0f, 0.0f, 0.0f, 0.0f, 6, -0.3f, 0.5f, 0.2f, 1.0f},
    // "Sand Dust": the most and smallest grains
    {4.9f, 0.22f, 1.1f, 0.15f, 0.0f, 0.0f, 0.0f, 0.05f, 0.0f, 0.0f, 0.0f, 1.6f,
     0.003f, 0.007f, 3.0f, 0.0f, 0.0f, 0.02f, 7, 0.0f, 0.2f, 0.5f, 1.0f},
    // "Digital": square pixels on a grid, flickering
    {3.0f, 0.6f, 1.0f, 0.12f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.2f,
     0.008f, 0.02f, 1.2f, 0.0f, 1.0f, 0.0f, 8, 0.5f, 0.3f, 0.3f, 1.0f},
};
// clang-format on

const char* const kNames[kMaterialCount] = {"Fragment", "Solid", "Leaf Paper", "Water",     "Viscous",
                                            "Gas Fire", "Light", "Sparks",     "Sand Dust", "Digital"};

int ClampIndex(int index) { return std::clamp(index, 0, kMaterialCount - 1); }

}  // namespace

const DebrisMaterial& Material(int index) { return kPresets[ClampIndex(index)]; }

const char* MaterialName(int index) { return kNames[ClampIndex(index)]; }

int SelectMaterial(float materialParam, int autoMaterial) {
    const int option = framework::RoundHalfAway(materialParam);
    return ClampIndex(option >= 2 ? option - 2 : autoMaterial);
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

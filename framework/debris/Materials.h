// The debris vocabulary: the shape models pieces are drawn with, and the materials, one named
// record each. Everything else derives from these two lists: the "Material" option's labels and
// values, the GLSL's shape constants and the tests' cases.
//
// Where a material looks and moves: its record below names its shape model (drawn by the shape
// function of that name in DebrisDrawShader.cpp, under `DEBRIS_SHAPE == SHAPE_<MODEL>`) and the
// constants the simulation (DebrisSimShader.cpp) and the drawing program read, each as the uniform
// of the field's name. "Material" picks the record ("Auto" = the effect's own choice, given to
// FinishEffect); "Collide" scales the record's collision strength and "Ground" switches the floor.
// Everything else reaches the shaders unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/gpu/OffscreenPass.h"

namespace debris {

// The shape and shading models of the drawing pass, X(Model) each, numbered in this order. The
// GLSL sees every model as SHAPE_<MODEL IN CAPITALS> (ShapeDefines()) and a drawing program its own
// as DEBRIS_SHAPE: one program per model, the others compiled out.
#define ZEL_DEBRIS_SHAPES(X)                                                     \
    X(Fragment) /* an irregular wobbly outline cut from the effect */            \
    X(Solid)    /* a polygon of 3 to 5 sides whose cut edge catches the light */ \
    X(Leaf)     /* pointed at both ends, lit across, with a midrib */            \
    X(Droplet)  /* a small sphere stretched along its travel, a Fresnel rim */   \
    X(Gas)      /* three soft lobes rolling around each other, partly glowing */ \
    X(Light)    /* a glowing, twinkling point with a cross flare */              \
    X(Spark)    /* a streak cooling from white through orange to red */          \
    X(Grain)    /* a plain round dot */                                          \
    X(Pixel)    /* an unrotated square with a shaded rim, flickering */

enum class Shape : int {
#define ZEL_DEBRIS_SHAPE_ENUMERATOR(model) model,
    ZEL_DEBRIS_SHAPES(ZEL_DEBRIS_SHAPE_ENUMERATOR)
#undef ZEL_DEBRIS_SHAPE_ENUMERATOR
};

#define ZEL_DEBRIS_SHAPE_COUNT_ONE(model) +1
constexpr int kShapeCount = 0 ZEL_DEBRIS_SHAPES(ZEL_DEBRIS_SHAPE_COUNT_ONE);
#undef ZEL_DEBRIS_SHAPE_COUNT_ONE

// The model's constant in the GLSL ("SHAPE_GAS"); "" for a value outside the list.
std::string ShapeConstant(Shape shape);
// "#define SHAPE_FRAGMENT 0\n" and so on, a line per model: the shape constants of the GLSL.
std::string ShapeDefines();

// One material: the constants its pieces are born, fly and are drawn with. A field a record leaves
// out is 0: none of that behaviour. Units: uv of the output frame (y up), frame heights, seconds.
struct DebrisMaterial {
    const char* name;  // the "Material" option label
    Shape mShape;      // the drawing program's shape model
    // Birth and flight (the simulation program).
    float mG = 0.0f;        // gravity, uv/s^2; negative rises; 0..0.5 selects a small random gravity
    float mTau = 0.0f;      // drag time constant (s) of a middle-sized piece
    float mInherit = 0.0f;  // share of the body's velocity a new piece takes along
    float mPop = 0.0f;      // outward push at birth, and depth velocity
    float mSpin = 0.0f;     // spin and tilt speed at birth
    float mLife = 0.0f;     // nominal life-span (s); the drawing program reads it too
    float mSizeMin = 0.0f;  // half-extent range (frame heights)
    float mSizeMax = 0.0f;
    float mSizeBy = 0.0f;   // -1..1: violence shifts the size towards mSizeMax (+) or mSizeMin (-)
    float mSpawn = 0.0f;    // spawn-rate multiplier
    float mDrip = 0.0f;     // > 0: drips from the undersides of a still body
    float mTurb = 0.0f;     // turbulence
    float mRest = 0.0f;     // restitution against body, floor and walls
    float mFric = 0.0f;     // friction against body and floor
    float mCollide = 0.0f;  // collision strength; 0: no body, floor or wall collisions
    // Look (the drawing program).
    float mFlutA = 0.0f;     // flutter sway amplitude (frame heights)
    float mFlutW = 0.0f;     // flutter angular frequency (rad/s); 0: no flutter
    float mStretch = 0.0f;   // elongation along the travel direction per unit speed
    float mExpand = 0.0f;    // growth over the piece's life
    float mTwinkle = 0.0f;   // twinkle share of light and spark shapes
    float mAdditive = 0.0f;  // emissive share of gas
    float mQuant = 0.0f;     // > 0.5: pieces snap to a grid of their own size

    constexpr DebrisMaterial(const char* label, Shape shape) : name(label), mShape(shape) {}
};

namespace records {

// "Fragment": near-weightless shards carried along by the body, quick drag, tumbling.
constexpr DebrisMaterial Fragment() {
    DebrisMaterial m("Fragment", Shape::Fragment);
    m.mG = 0.03f;
    m.mTau = 0.3f;
    m.mInherit = 2.0f;
    m.mPop = 0.13f;
    m.mSpin = 3.5f;
    m.mLife = 1.8f;
    m.mSizeMin = 0.012f;
    m.mSizeMax = 0.034f;
    m.mSizeBy = 0.3f;
    m.mSpawn = 1.0f;
    m.mRest = 0.25f;
    m.mFric = 0.4f;
    m.mCollide = 1.0f;
    return m;
}

// "Solid": heavy polygons, slow to brake, bouncy, fast spin.
constexpr DebrisMaterial Solid() {
    DebrisMaterial m("Solid", Shape::Solid);
    m.mG = 4.9f;
    m.mTau = 2.5f;
    m.mInherit = 1.2f;
    m.mPop = 0.35f;
    m.mSpin = 6.0f;
    m.mLife = 2.2f;
    m.mSizeMin = 0.012f;
    m.mSizeMax = 0.03f;
    m.mSizeBy = 1.0f;
    m.mSpawn = 1.0f;
    m.mRest = 0.45f;
    m.mFric = 0.3f;
    m.mCollide = 1.0f;
    return m;
}

// "Leaf Paper": leaves with very high drag that flutter down slowly and live long.
constexpr DebrisMaterial LeafPaper() {
    DebrisMaterial m("Leaf Paper", Shape::Leaf);
    m.mG = 4.9f;
    m.mTau = 0.09f;
    m.mInherit = 1.4f;
    m.mPop = 0.2f;
    m.mSpin = 1.5f;
    m.mLife = 3.0f;
    m.mSizeMin = 0.016f;
    m.mSizeMax = 0.032f;
    m.mSizeBy = 0.5f;
    m.mSpawn = 1.0f;
    m.mRest = 0.1f;
    m.mFric = 0.6f;
    m.mCollide = 1.0f;
    m.mFlutA = 0.28f;
    m.mFlutW = 5.0f;
    return m;
}

// "Water": many small drops that drip from a still body; violent moves give smaller drops.
constexpr DebrisMaterial Water() {
    DebrisMaterial m("Water", Shape::Droplet);
    m.mG = 4.9f;
    m.mTau = 1.5f;
    m.mInherit = 1.3f;
    m.mPop = 0.45f;
    m.mLife = 1.4f;
    m.mSizeMin = 0.004f;
    m.mSizeMax = 0.012f;
    m.mSizeBy = -1.0f;
    m.mSpawn = 2.2f;
    m.mDrip = 1.0f;
    m.mRest = 0.05f;
    m.mFric = 0.25f;
    m.mCollide = 1.0f;
    m.mStretch = 0.12f;
    return m;
}

// "Viscous": water that sticks: more drag, no bounce, much friction.
constexpr DebrisMaterial Viscous() {
    DebrisMaterial m("Viscous", Shape::Droplet);
    m.mG = 4.9f;
    m.mTau = 0.9f;
    m.mInherit = 0.9f;
    m.mPop = 0.15f;
    m.mLife = 1.6f;
    m.mSizeMin = 0.008f;
    m.mSizeMax = 0.022f;
    m.mSizeBy = -0.5f;
    m.mSpawn = 1.0f;
    m.mDrip = 1.0f;
    m.mRest = 0.0f;
    m.mFric = 0.9f;
    m.mCollide = 1.0f;
    m.mStretch = 0.25f;
    return m;
}

// "Gas Fire": soft clouds that rise, turbulent, grow over their life and half glow.
constexpr DebrisMaterial GasFire() {
    DebrisMaterial m("Gas Fire", Shape::Gas);
    m.mG = -0.9f;
    m.mTau = 0.45f;
    m.mInherit = 0.8f;
    m.mPop = 0.1f;
    m.mSpin = 0.8f;
    m.mLife = 2.0f;
    m.mSizeMin = 0.02f;
    m.mSizeMax = 0.045f;
    m.mSizeBy = 1.0f;
    m.mSpawn = 1.2f;
    m.mTurb = 0.25f;
    m.mRest = 0.0f;
    m.mFric = 0.05f;
    m.mCollide = 1.0f;
    m.mExpand = 2.2f;
    m.mAdditive = 0.5f;
    return m;
}

// "Light": floaty glowing points that twinkle and pass through everything.
constexpr DebrisMaterial Light() {
    DebrisMaterial m("Light", Shape::Light);
    m.mG = 0.0f;
    m.mTau = 0.35f;
    m.mInherit = 0.7f;
    m.mPop = 0.08f;
    m.mLife = 1.0f;
    m.mSizeMin = 0.006f;
    m.mSizeMax = 0.016f;
    m.mSpawn = 1.6f;
    m.mTurb = 0.05f;
    m.mCollide = 0.0f;
    m.mTwinkle = 1.0f;
    m.mAdditive = 1.0f;
    return m;
}

// "Sparks": short-lived fast streaks, bouncy.
constexpr DebrisMaterial Sparks() {
    DebrisMaterial m("Sparks", Shape::Spark);
    m.mG = 2.2f;
    m.mTau = 0.7f;
    m.mInherit = 1.6f;
    m.mPop = 0.3f;
    m.mLife = 0.9f;
    m.mSizeMin = 0.004f;
    m.mSizeMax = 0.01f;
    m.mSizeBy = -0.3f;
    m.mSpawn = 2.0f;
    m.mRest = 0.5f;
    m.mFric = 0.2f;
    m.mCollide = 1.0f;
    m.mStretch = 0.35f;
    m.mTwinkle = 0.3f;
    m.mAdditive = 1.0f;
    return m;
}

// "Sand Dust": the most and the smallest grains.
constexpr DebrisMaterial SandDust() {
    DebrisMaterial m("Sand Dust", Shape::Grain);
    m.mG = 4.9f;
    m.mTau = 0.22f;
    m.mInherit = 1.1f;
    m.mPop = 0.15f;
    m.mLife = 1.6f;
    m.mSizeMin = 0.003f;
    m.mSizeMax = 0.007f;
    m.mSpawn = 3.0f;
    m.mTurb = 0.02f;
    m.mRest = 0.2f;
    m.mFric = 0.5f;
    m.mCollide = 1.0f;
    m.mStretch = 0.05f;
    return m;
}

// "Digital": square pixels on a grid, flickering.
constexpr DebrisMaterial Digital() {
    DebrisMaterial m("Digital", Shape::Pixel);
    m.mG = 3.0f;
    m.mTau = 0.6f;
    m.mInherit = 1.0f;
    m.mPop = 0.12f;
    m.mLife = 1.2f;
    m.mSizeMin = 0.008f;
    m.mSizeMax = 0.02f;
    m.mSizeBy = 0.5f;
    m.mSpawn = 1.2f;
    m.mRest = 0.3f;
    m.mFric = 0.3f;
    m.mCollide = 1.0f;
    m.mQuant = 1.0f;
    return m;
}

}  // namespace records

// The materials in the order of their "Material" labels.
inline constexpr DebrisMaterial kMaterials[] = {
    records::Fragment(), records::Solid(), records::LeafPaper(), records::Water(),    records::Viscous(),
    records::GasFire(),  records::Light(), records::Sparks(),    records::SandDust(), records::Digital(),
};
constexpr int kMaterialCount = static_cast<int>(sizeof(kMaterials) / sizeof(kMaterials[0]));

// The material of that label, -1 for none: `constexpr int k = MaterialIndex("Gas Fire");` makes a
// misspelt name a compile error wherever the index is checked with static_assert.
constexpr int MaterialIndex(std::string_view name) {
    for (int i = 0; i < kMaterialCount; ++i)
        if (name == kMaterials[i].name) return i;
    return -1;
}

// The record of material `index`, clamped to the table.
const DebrisMaterial& Material(int index);

// The "Material" option: "None" (no debris) and "Auto" (the effect's own material), then one label
// per material in table order.
constexpr const char* kMaterialOptionLead[] = {"None", "Auto"};
constexpr int kMaterialNone = 0, kMaterialAuto = 1;
constexpr int kFirstMaterialOption =
    static_cast<int>(sizeof(kMaterialOptionLead) / sizeof(kMaterialOptionLead[0]));
std::vector<std::string> MaterialOptionLabels();
// The option value that picks material `index`.
constexpr float MaterialOption(int index) { return static_cast<float>(kFirstMaterialOption + index); }

// The "Material" option value to a material index: the value rounded half away from zero; "Auto"
// (and "None", which never gets here) gives the effect's own material. Clamped to the table.
int SelectMaterial(float materialParam, int autoMaterial);

// The host parameters that modify a record before upload.
struct DebrisParams {
    float amount = 0.35f;  // "Debris"
    float collide = 1.0f;  // "Collide"
    float ground = 1.0f;   // "Ground"
    float inertia = 1.0f;  // "Inertia"
};

// Uniform values of the simulation program taken from the material (with mCollide scaled by
// "Collide" and mFloor = "Ground"); the frame-dependent ones (dt, seed, ...) are added by the
// caller.
std::vector<framework::PassUniform> SimulationMaterialUniforms(const DebrisMaterial& m,
                                                               const DebrisParams& p);

// Uniform values of the drawing program taken from the material (the shape model is compiled in).
std::vector<framework::PassUniform> DrawingMaterialUniforms(const DebrisMaterial& m);

}  // namespace debris

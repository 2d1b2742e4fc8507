// The ten debris materials and how the user's debris parameters bend them.
//
// A material is a fixed record of constants; the simulation and drawing programs read each field
// as the uniform of the same name. "Material" picks the record ("Auto" = the effect's own choice,
// given to FinishEffect); "Collide" scales the record's collision strength and "Ground" switches
// the floor. Everything else reaches the shaders unchanged.
#pragma once

#include <vector>

#include "framework/gpu/OffscreenPass.h"

namespace debris {

struct DebrisMaterial {
    float mG;                  // gravity, uv/s^2; negative rises; 0..0.5 selects a small random gravity
    float mTau;                // drag time constant (s) of a middle-sized piece
    float mInherit;            // share of the body's velocity a new piece takes along
    float mPop;                // outward push at birth, and depth velocity
    float mSpin;               // spin and tilt speed at birth
    float mFlutA;              // flutter sway amplitude (frame heights)
    float mFlutW;              // flutter angular frequency (rad/s); 0: no flutter
    float mStretch;            // elongation along the travel direction per unit speed
    float mExpand;             // growth over the piece's life
    float mTwinkle;            // twinkle share of light and spark shapes
    float mAdditive;           // emissive share of gas
    float mLife;               // nominal life-span (s)
    float mSizeMin, mSizeMax;  // half-extent range (frame heights)
    float mSpawn;              // spawn-rate multiplier
    float mDrip;               // > 0: drips from the undersides of a still body
    float mQuant;              // > 0.5: pieces snap to a grid of their own size
    float mTurb;               // turbulence
    int mShape;                // shape and shading model of the drawing pass, 0..8
    float mSizeBy;             // -1..1: violence shifts the size towards mSizeMax (+) or mSizeMin (-)
    float mRest;               // restitution against body, floor and walls
    float mFric;               // friction against body and floor
    float mCollide;            // collision strength; 0: no body, floor or wall collisions
};

constexpr int kMaterialCount = 10;

// Index 0..9: "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light",
// "Sparks", "Sand Dust", "Digital" (the "Material" labels after "None" and "Auto").
const DebrisMaterial& Material(int index);  // index clamped to 0..9
const char* MaterialName(int index);        // the option label of the preset, clamped likewise

// The "Material" option value (0 "None", 1 "Auto", 2.. a preset) to a preset index 0..9: the
// value rounded half away from zero; "Auto" (and "None", which never gets here) gives the
// effect's own preset.
int SelectMaterial(float materialParam, int autoMaterial);

// The host parameters that modify a record before upload.
struct DebrisParams {
    float amount = 0.35f;  // "Debris"
    float collide = 1.0f;  // "Collide"
    float ground = 1.0f;   // "Ground"
    float inertia = 1.0f;  // "Inertia"
};

// Uniform values of the simulation program taken from the material (with mCollide scaled by
// "Collide" and mFloor = "Ground"); the frame-dependent ones (dt, seed, stage, ...) are added by
// the caller.
std::vector<framework::PassUniform> SimulationMaterialUniforms(const DebrisMaterial& m,
                                                               const DebrisParams& p);

// Uniform values of the drawing program taken from the material (the shape model is compiled in).
std::vector<framework::PassUniform> DrawingMaterialUniforms(const DebrisMaterial& m);

}  // namespace debris

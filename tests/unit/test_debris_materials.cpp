// The material table, the choice of a record from "Material", and what "Collide" and "Ground" do
// to it before it reaches the shaders. No GL.
#include <gtest/gtest.h>

#include <string>

#include "framework/debris/Materials.h"

namespace {

const framework::PassUniform* Find(const std::vector<framework::PassUniform>& us, const std::string& name) {
    for (const auto& u : us)
        if (name == u.name) return &u;
    return nullptr;
}

}  // namespace

TEST(DebrisMaterials, MaterialOptionSelectsThePreset) {
    struct Case {
        float option;
        int autoMaterial;
        int preset;
    };
    const Case cases[] = {
        {1.0f, 5, 5},    // "Auto" is the effect's preset
        {1.0f, 0, 0},    //
        {1.49f, 3, 3},   // still "Auto"
        {1.5f, 3, 0},    // halves round away from zero: "Fragment"
        {2.0f, 5, 0},    // "Fragment"
        {7.0f, 0, 5},    // "Gas Fire"
        {6.6f, 0, 5},    // nearest option
        {11.0f, 0, 9},   // "Digital"
        {11.4f, 0, 9},   //
        {40.0f, 0, 9},   // beyond the list: clamped
        {0.0f, 7, 7},    // "None" never gets here, but answers the effect's preset
        {1.0f, 12, 9},   // an out-of-range effect preset is clamped
        {-3.0f, -1, 0},  //
    };
    for (const Case& c : cases)
        EXPECT_EQ(debris::SelectMaterial(c.option, c.autoMaterial), c.preset)
            << "option " << c.option << ", auto " << c.autoMaterial;
}

TEST(DebrisMaterials, TableHasTenDistinctLooksInLabelOrder) {
    const char* labels[] = {"Fragment", "Solid", "Leaf Paper", "Water",     "Viscous",
                            "Gas Fire", "Light", "Sparks",     "Sand Dust", "Digital"};
    const int shapes[] = {0, 1, 2, 3, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < debris::kMaterialCount; ++i) {
        const auto& m = debris::Material(i);
        EXPECT_STREQ(debris::MaterialName(i), labels[i]);
        EXPECT_EQ(m.mShape, shapes[i]) << labels[i];
        EXPECT_GT(m.mTau, 0.0f) << labels[i];
        EXPECT_GT(m.mLife, 0.0f) << labels[i];
        EXPECT_LT(m.mSizeMin, m.mSizeMax) << labels[i];
    }
    // Only gas rises; only water and viscous drip; only light passes through everything.
    for (int i = 0; i < debris::kMaterialCount; ++i) {
        EXPECT_EQ(debris::Material(i).mG < 0.0f, i == 5) << labels[i];
        EXPECT_EQ(debris::Material(i).mDrip > 0.0f, i == 3 || i == 4) << labels[i];
        EXPECT_EQ(debris::Material(i).mCollide == 0.0f, i == 6) << labels[i];
    }
    // Water and viscous share a shape and differ in physics.
    EXPECT_EQ(debris::Material(3).mTau, 1.5f);
    EXPECT_EQ(debris::Material(4).mTau, 0.9f);
    EXPECT_EQ(debris::Material(4).mRest, 0.0f);
    EXPECT_EQ(debris::Material(4).mFric, 0.9f);
    // Sand at "Debris" 1 would pass the spawn gate 1.8 times per slot; the shader caps it.
    EXPECT_FLOAT_EQ(1.0f * 0.6f * debris::Material(8).mSpawn, 1.8f);
    EXPECT_STREQ(debris::MaterialName(42), "Digital");
}

TEST(DebrisMaterials, CollideAndGroundModifyTheRecordBeforeUpload) {
    struct Case {
        int preset;
        float collide, ground;
        float wantCollide;
    };
    const Case cases[] = {{1, 1.0f, 1.0f, 1.0f},
                          {1, 0.5f, 0.0f, 0.5f},
                          {1, 0.0f, 1.0f, 0.0f},
                          {6, 1.0f, 1.0f, 0.0f},  // "Light" ignores "Collide"
                          {6, 0.7f, 0.3f, 0.0f}};
    for (const Case& c : cases) {
        debris::DebrisParams p;
        p.collide = c.collide;
        p.ground = c.ground;
        const auto& m = debris::Material(c.preset);
        const auto us = debris::SimulationMaterialUniforms(m, p);
        ASSERT_NE(Find(us, "mCollide"), nullptr);
        EXPECT_FLOAT_EQ(Find(us, "mCollide")->x, c.wantCollide) << debris::MaterialName(c.preset);
        ASSERT_NE(Find(us, "mFloor"), nullptr);
        EXPECT_FLOAT_EQ(Find(us, "mFloor")->x, c.ground);
        // Everything else goes unchanged.
        EXPECT_FLOAT_EQ(Find(us, "mRest")->x, m.mRest);
        EXPECT_FLOAT_EQ(Find(us, "mG")->x, m.mG);
        EXPECT_FLOAT_EQ(Find(us, "mSizeBy")->x, m.mSizeBy);
        for (const char* name : {"mG", "mTau", "mInherit", "mPop", "mSpin", "mLife", "mSizeMin", "mSizeMax",
                                 "mSpawn", "mDrip", "mTurb", "mSizeBy", "mRest", "mFric"})
            EXPECT_NE(Find(us, name), nullptr) << name;
        EXPECT_EQ(us.size(), 16u);
    }
    const auto draw = debris::DrawingMaterialUniforms(debris::Material(7));
    // The shape model is compiled into the drawing program (DrawingVariant), not sent.
    EXPECT_EQ(Find(draw, "mShape"), nullptr);
    for (const char* name :
         {"mLife", "mStretch", "mExpand", "mTwinkle", "mAdditive", "mQuant", "mFlutA", "mFlutW"}) {
        ASSERT_NE(Find(draw, name), nullptr) << name;
        EXPECT_EQ(Find(draw, name)->kind, framework::PassUniform::Kind::Float) << name;
    }
    EXPECT_FLOAT_EQ(Find(draw, "mStretch")->x, 0.35f);
}

// The material table, the choice of a record from "Material", and what "Collide" and "Ground" do
// to it before it reaches the shaders. No GL.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "framework/debris/Materials.h"

namespace {

const framework::PassUniform* Find(const std::vector<framework::PassUniform>& us, const std::string& name) {
    for (const auto& u : us)
        if (name == u.name) return &u;
    return nullptr;
}

// Materials the cases name; a misspelt name does not compile.
constexpr int kSolid = debris::MaterialIndex("Solid");
constexpr int kWater = debris::MaterialIndex("Water");
constexpr int kViscous = debris::MaterialIndex("Viscous");
constexpr int kGasFire = debris::MaterialIndex("Gas Fire");
constexpr int kLight = debris::MaterialIndex("Light");
constexpr int kSparks = debris::MaterialIndex("Sparks");
constexpr int kSandDust = debris::MaterialIndex("Sand Dust");
static_assert(kSolid >= 0 && kWater >= 0 && kViscous >= 0 && kGasFire >= 0 && kLight >= 0 && kSparks >= 0 &&
                  kSandDust >= 0,
              "a material the tests name is missing");
static_assert(debris::MaterialIndex("Gas fire") == -1, "names are matched exactly");

}  // namespace

TEST(DebrisMaterials, MaterialOptionSelectsThePreset) {
    using debris::MaterialOption;
    const float autoOption = debris::kMaterialAuto, noneOption = debris::kMaterialNone;
    const int last = debris::kMaterialCount - 1;
    struct Case {
        float option;
        int autoMaterial;
        int preset;
    };
    const Case cases[] = {
        {autoOption, kGasFire, kGasFire},                // "Auto" is the effect's preset
        {autoOption, 0, 0},                              //
        {autoOption + 0.49f, 3, 3},                      // still "Auto"
        {autoOption + 0.5f, 3, 0},                       // halves round away from zero: the first material
        {MaterialOption(0), kGasFire, 0},                //
        {MaterialOption(kGasFire), 0, kGasFire},         //
        {MaterialOption(kGasFire) - 0.4f, 0, kGasFire},  // nearest option
        {MaterialOption(last), 0, last},                 //
        {MaterialOption(last) + 0.4f, 0, last},          //
        {40.0f, 0, last},                                // beyond the list: clamped
        {noneOption, 7, 7},                              // "None" never gets here: the effect's preset
        {autoOption, last + 3, last},                    // an out-of-range effect preset is clamped
        {-3.0f, -1, 0},                                  //
    };
    for (const Case& c : cases)
        EXPECT_EQ(debris::SelectMaterial(c.option, c.autoMaterial), c.preset)
            << "option " << c.option << ", auto " << c.autoMaterial;
}

// The labels a host shows and the records they pick: "None", "Auto", then every material under
// its own name, the label at each material's option value naming the record that value selects.
TEST(DebrisMaterials, EveryLabelSelectsTheRecordOfItsName) {
    const std::vector<std::string> labels = debris::MaterialOptionLabels();
    ASSERT_EQ(labels.size(), static_cast<size_t>(debris::kFirstMaterialOption + debris::kMaterialCount));
    EXPECT_EQ(labels[debris::kMaterialNone], "None");
    EXPECT_EQ(labels[debris::kMaterialAuto], "Auto");
    std::set<std::string> seen(labels.begin(), labels.end());
    EXPECT_EQ(seen.size(), labels.size()) << "two labels alike";
    for (size_t v = debris::kFirstMaterialOption; v < labels.size(); ++v) {
        const int picked = debris::SelectMaterial(static_cast<float>(v), 0);
        EXPECT_EQ(labels[v], debris::Material(picked).name) << "option value " << v;
        EXPECT_EQ(debris::MaterialIndex(labels[v]), picked) << labels[v];
        EXPECT_EQ(debris::MaterialOption(picked), static_cast<float>(v)) << labels[v];
    }
}

TEST(DebrisMaterials, EveryRecordIsSoundAndEveryShapeModelServesOne) {
    std::set<debris::Shape> shapes;
    for (const debris::DebrisMaterial& m : debris::kMaterials) {
        shapes.insert(m.mShape);
        EXPECT_GT(m.mTau, 0.0f) << m.name;
        EXPECT_GT(m.mLife, 0.0f) << m.name;
        EXPECT_LT(m.mSizeMin, m.mSizeMax) << m.name;
        // Only gas rises; only water and viscous drip; only light passes through everything.
        const std::string name = m.name;
        EXPECT_EQ(m.mG < 0.0f, name == "Gas Fire") << name;
        EXPECT_EQ(m.mDrip > 0.0f, name == "Water" || name == "Viscous") << name;
        EXPECT_EQ(m.mCollide == 0.0f, name == "Light") << name;
    }
    // Every shape model's drawing program serves some material.
    EXPECT_EQ(shapes.size(), static_cast<size_t>(debris::kShapeCount));
    // Water and viscous share a shape and differ in physics.
    EXPECT_EQ(debris::Material(kWater).mShape, debris::Material(kViscous).mShape);
    EXPECT_EQ(debris::Material(kWater).mTau, 1.5f);
    EXPECT_EQ(debris::Material(kViscous).mTau, 0.9f);
    EXPECT_EQ(debris::Material(kViscous).mRest, 0.0f);
    EXPECT_EQ(debris::Material(kViscous).mFric, 0.9f);
    // Sand at "Debris" 1 would pass the spawn gate 1.8 times per slot; the shader caps it.
    EXPECT_FLOAT_EQ(1.0f * 0.6f * debris::Material(kSandDust).mSpawn, 1.8f);
    // Indices out of the table are clamped to its ends.
    EXPECT_STREQ(debris::Material(42).name, "Digital");
    EXPECT_STREQ(debris::Material(-1).name, "Fragment");
}

TEST(DebrisMaterials, CollideAndGroundModifyTheRecordBeforeUpload) {
    struct Case {
        int preset;
        float collide, ground;
        float wantCollide;
    };
    const Case cases[] = {{kSolid, 1.0f, 1.0f, 1.0f},
                          {kSolid, 0.5f, 0.0f, 0.5f},
                          {kSolid, 0.0f, 1.0f, 0.0f},
                          {kLight, 1.0f, 1.0f, 0.0f},  // "Light" ignores "Collide"
                          {kLight, 0.7f, 0.3f, 0.0f}};
    for (const Case& c : cases) {
        debris::DebrisParams p;
        p.collide = c.collide;
        p.ground = c.ground;
        const auto& m = debris::Material(c.preset);
        const auto us = debris::SimulationMaterialUniforms(m, p);
        ASSERT_NE(Find(us, "mCollide"), nullptr);
        EXPECT_FLOAT_EQ(Find(us, "mCollide")->x, c.wantCollide) << m.name;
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
    const auto draw = debris::DrawingMaterialUniforms(debris::Material(kSparks));
    // The shape model is compiled into the drawing program (DrawingVariant), not sent.
    EXPECT_EQ(Find(draw, "mShape"), nullptr);
    for (const char* name :
         {"mLife", "mStretch", "mExpand", "mTwinkle", "mAdditive", "mQuant", "mFlutA", "mFlutW"}) {
        ASSERT_NE(Find(draw, name), nullptr) << name;
        EXPECT_EQ(Find(draw, name)->kind, framework::PassUniform::Kind::Float) << name;
    }
    EXPECT_FLOAT_EQ(Find(draw, "mStretch")->x, 0.35f);
}

// The debris simulation on llvmpipe: the real simulation program, driven through DebrisSystem with
// synthetic fields (mask, body velocity, effect output), its 96x1 state textures read back after
// each frame. Pieces are either grown by the spawn search or planted directly into the current
// state to follow one rule at a time.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ffgl/FFGLExtensions.h"
#include "framework/debris/DebrisShaders.h"
#include "framework/debris/DebrisSystem.h"
#include "framework/debris/Materials.h"
#include "framework/gpu/SharedTargetPool.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/PassHarness.h"
#include "tests/support/TestTarget.h"

using debris::DebrisSystem;
using debris::kPieces;
using zeltest::MakeImage;
using zeltest::TestTarget;

namespace {

// Materials by name; a misspelt name does not compile.
constexpr int kFragment = debris::MaterialIndex("Fragment"), kSolid = debris::MaterialIndex("Solid"),
              kLeaf = debris::MaterialIndex("Leaf Paper"), kWater = debris::MaterialIndex("Water"),
              kGasFire = debris::MaterialIndex("Gas Fire"), kLight = debris::MaterialIndex("Light"),
              kSparks = debris::MaterialIndex("Sparks"), kSand = debris::MaterialIndex("Sand Dust"),
              kDigital = debris::MaterialIndex("Digital");
static_assert(kFragment >= 0 && kSolid >= 0 && kLeaf >= 0 && kWater >= 0 && kGasFire >= 0 && kLight >= 0 &&
                  kSparks >= 0 && kSand >= 0 && kDigital >= 0,
              "a material the tests name is missing");

float OptionFor(int preset) { return debris::MaterialOption(preset); }

struct Piece {
    float x = 0, y = 0, vx = 0, vy = 0;
    float life = 0, grav = 0, ang = 0, spin = 0;
    float size = 0, sd = 0, spawned = 0, lifeS = 0;
    float z = 0, vz = 0, tilt = 0, tspd = 0;
};

// An alive piece at rest, with the given gravity, at a middle size of the preset.
Piece Planted(int preset, float x, float y, float vx, float vy, float grav) {
    const auto& m = debris::Material(preset);
    Piece p;
    p.x = x;
    p.y = y;
    p.vx = vx;
    p.vy = vy;
    p.life = 1.0f;
    p.grav = grav;
    p.size = 0.5f * (m.mSizeMin + m.mSizeMax);
    p.lifeS = 1.0f;
    return p;
}

// The exact drag step of one piece in free flight: (velocity, position) after dt.
struct Flight {
    float v, p;
};
Flight FreeFlight(float v0, float p0, float grav, float tau, float dt) {
    const float k = std::exp(-dt / tau), gv = -grav * tau;
    return {gv + (v0 - gv) * k, p0 + gv * dt + (v0 - gv) * tau * (1.0f - k)};
}

float TauOf(int preset, float size) {
    const auto& m = debris::Material(preset);
    const float mid = 0.5f * (m.mSizeMin + m.mSizeMax);
    return m.mTau * std::clamp(size / mid, 0.35f, 2.8f);
}

// DebrisSystem with synthetic inputs: a 64x36 output (aspect 16:9), fields of 128x72.
class DebrisRig {
public:
    static constexpr int W = 64, H = 36, FW = 128, FH = 72;

    bool Create(const debris::DebrisProgramTexts& texts = debris::DebrisProgramTexts::Product()) {
        sys = DebrisSystem(texts);
        bool ok = quad.Initialise() && out.Create(W, H, GL_RGBA32F) && capture.Create(W, H, GL_RGBA8) &&
                  mask.Create(FW, FH, GL_RGBA16F) && phys.Create(FW, FH, GL_RGBA16F) &&
                  motion.Create(FW, FH, GL_RGBA16F);
        mask.Fill(0, 0, 0, 0);
        phys.Fill(0, 0, 0, 0);
        motion.Fill(1, 0, 0, 0);
        capture.Fill(0.5f, 0.4f, 0.3f, 1.0f);
        frame.maskField = mask.texture;
        frame.physField = phys.texture;
        frame.motionField = 0;
        frame.dt = 1.0f / 60.0f;
        frame.hostViewport[2] = W;
        frame.hostViewport[3] = H;
        return ok;
    }
    // The drawing program is prepared for the frame's material as it stands; a case that changes
    // the material later gets the new shape's program compiled by its first Run().
    debris::Shape Shape() const {
        return debris::Material(debris::SelectMaterial(frame.material, frame.autoMaterial)).mShape;
    }
    bool Prepare(int w = W, int h = H) { return sys.Prepare(w, h, slot, Shape()); }

    // Mask field from f(u, v) -> (mask, soft, wide); body velocity (uv/s) from g(u, v, out[2]).
    template <typename F>
    void SetMask(F f) {
        mask.Upload(MakeImage(FW, FH, [&](int x, int y, float* o) {
                        f((x + 0.5f) / FW, (y + 0.5f) / FH, o);
                        o[3] = 0.0f;
                    }).data());
    }
    template <typename G>
    void SetBodyVelocity(G g) {
        phys.Upload(MakeImage(FW, FH, [&](int x, int y, float* o) {
                        o[0] = o[1] = o[2] = o[3] = 0.0f;
                        g((x + 0.5f) / FW, (y + 0.5f) / FH, o);
                    }).data());
    }
    void SetOutputAlpha(float a) { capture.Fill(0.5f * a, 0.4f * a, 0.3f * a, a); }

    // Back to a fresh start between the cases of one test: no pieces, empty fields, opaque
    // output, default parameters.
    void Reset() {
        Plant({});
        mask.Fill(0, 0, 0, 0);
        phys.Fill(0, 0, 0, 0);
        SetOutputAlpha(1.0f);
        frame.motionField = 0;
        frame.dt = 1.0f / 60.0f;
        frame.params = debris::DebrisParams{};
        frame.autoMaterial = 0;
    }

    void Step(int frames = 1) {
        for (int n = 0; n < frames; ++n) {
            ffglex::ScopedFBOBinding host(out.framebuffer);
            ffglex::ScopedViewport vp(0, 0, W, H);
            framework::FrameGL gl;
            gl.Begin(quad);
            sys.Run(frame, capture.texture, gl);
            gl.End();
        }
    }

    std::vector<Piece> Pieces() const {
        std::vector<float> s[4];
        for (int k = 0; k < 4; ++k) s[k] = zeltest::ReadTarget(sys.CurrentState(k));
        std::vector<Piece> p(kPieces);
        for (int i = 0; i < kPieces; ++i) {
            float* dst = &p[i].x;
            for (int k = 0; k < 4; ++k)
                for (int c = 0; c < 4; ++c) dst[k * 4 + c] = s[k][i * 4 + c];
        }
        return p;
    }
    // Writes the whole current state; slots not given are dead.
    void Plant(const std::vector<Piece>& pieces) {
        std::vector<float> s[4];
        for (auto& v : s) v.assign(kPieces * 4, 0.0f);
        for (size_t i = 0; i < pieces.size() && i < static_cast<size_t>(kPieces); ++i) {
            const float* src = &pieces[i].x;
            for (int k = 0; k < 4; ++k)
                for (int c = 0; c < 4; ++c) s[k][i * 4 + c] = src[k * 4 + c];
        }
        for (int k = 0; k < 4; ++k) {
            glBindTexture(GL_TEXTURE_2D, sys.CurrentState(k).texture);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kPieces, 1, GL_RGBA, GL_FLOAT, s[k].data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    void Release() {
        sys.Release();
        framework::ReleaseSharedTarget(slot);
        quad.Release();
        for (TestTarget* t : {&out, &capture, &mask, &phys, &motion}) t->Release();
    }

    DebrisSystem sys;
    framework::SharedTargetSlot slot;
    ffglex::FFGLScreenQuad quad;
    TestTarget out, capture, mask, phys, motion;
    debris::DebrisFrame frame;
};

int CountAlive(const std::vector<Piece>& p) {
    return static_cast<int>(std::count_if(p.begin(), p.end(), [](const Piece& q) { return q.life > 0.0f; }));
}

float Ramp(float t) { return std::clamp(t, 0.0f, 1.0f); }

// A body filling the left of the frame whose wide mask falls from 1 at u 0.3 to 0 at u 0.7, so
// its edge band (wide mask 0.175..0.825) is u 0.37..0.63, with outward normal +x.
void LeftBody(float u, float, float* o) {
    o[0] = u < 0.5f ? 1.0f : 0.0f;
    o[1] = Ramp((0.6f - u) / 0.2f);
    o[2] = Ramp((0.7f - u) / 0.4f);
}

}  // namespace

// --- Spawning --------------------------------------------------------------------------------

TEST(DebrisSpawn, FastBodySpawnsOnlyOnItsMovingEdge) {
    ZEL_REQUIRE_GL();
    DebrisRig rig;
    ASSERT_TRUE(rig.Create());
    ASSERT_TRUE(rig.Prepare());
    rig.SetMask(LeftBody);
    // Only the upper half of the body moves (right, fast); the lower half stands still.
    rig.SetBodyVelocity([](float, float v, float* o) { o[0] = v > 0.5f ? 0.6f : 0.0f; });
    rig.frame.material = OptionFor(kSolid);
    rig.frame.params.amount = 1.0f;
    rig.Step();
    const auto p = rig.Pieces();
    int born = 0;
    float meanVx = 0.0f;
    for (int i = 0; i < kPieces; ++i) {
        if (p[i].life <= 0.0f) continue;
        ++born;
        EXPECT_EQ(p[i].spawned, 1.0f) << "piece " << i;
        EXPECT_EQ(p[i].life, 1.0f) << "piece " << i;
        EXPECT_GE(p[i].x, 0.36f) << "piece " << i << " born off the edge band";
        EXPECT_LE(p[i].x, 0.64f) << "piece " << i << " born off the edge band";
        EXPECT_GT(p[i].y, 0.45f) << "piece " << i << " born where the body stands still";
        meanVx += p[i].vx;
    }
    // Gate 0.6 per slot and plenty of candidates on the band: about 57 births.
    EXPECT_GE(born, 30);
    EXPECT_GT(meanVx / std::max(born, 1), 0.3f) << "pieces should take the body's velocity along";
    rig.Release();
}

// One case per reason a birth place is refused; the fast body of the previous test otherwise.
TEST(DebrisSpawn, NoBirthWhereTheGatesSayNo) {
    ZEL_REQUIRE_GL();
    struct Case {
        const char* what;
        float outputAlpha;
        float bodySpeed;  // uv/s, everywhere
        float motion;     // motion history everywhere; < 0: no motion group
        float amount;
    };
    const Case cases[] = {
        {"transparent effect output", 0.0f, 0.6f, -1.0f, 1.0f},
        {"effect output alpha just below 0.6", 0.58f, 0.6f, -1.0f, 1.0f},
        {"still body", 1.0f, 0.0f, -1.0f, 1.0f},
        {"body below the tearing speed", 1.0f, 0.04f, -1.0f, 1.0f},
        {"no motion in the picture", 1.0f, 0.6f, 0.1f, 1.0f},
    };
    DebrisRig rig;
    ASSERT_TRUE(rig.Create());
    ASSERT_TRUE(rig.Prepare());
    for (const Case& c : cases) {
        for (int preset : {kFragment, kWater, kGasFire, kSand}) {
            rig.Reset();
            rig.SetMask(LeftBody);
            rig.SetBodyVelocity([&](float, float, float* o) { o[0] = c.bodySpeed; });
            rig.SetOutputAlpha(c.outputAlpha);
            if (c.motion >= 0.0f) {
                rig.motion.Fill(c.motion, 0, 0, 0);
                rig.frame.motionField = rig.motion.texture;
            }
            rig.frame.material = OptionFor(preset);
            rig.frame.params.amount = c.amount;
            rig.Step(8);
            EXPECT_EQ(CountAlive(rig.Pieces()), 0) << c.what << ", " << debris::Material(preset).name;
        }
    }
    rig.Release();
}

TEST(DebrisSpawn, MotionHistoryLetsBirthsThroughWhereThePictureMoves) {
    ZEL_REQUIRE_GL();
    DebrisRig rig;
    ASSERT_TRUE(rig.Create());
    ASSERT_TRUE(rig.Prepare());
    rig.SetMask(LeftBody);
    rig.SetBodyVelocity([](float, float, float* o) { o[0] = 0.6f; });
    // Motion only in the upper half: births only there.
    rig.motion.Upload(MakeImage(DebrisRig::FW, DebrisRig::FH, [](int, int y, float* o) {
                          o[0] = y >= DebrisRig::FH / 2 ? 1.0f : 0.0f;
                          o[1] = o[2] = o[3] = 0.0f;
                      }).data());
    rig.frame.motionField = rig.motion.texture;
    rig.frame.material = OptionFor(kFragment);
    rig.frame.params.amount = 1.0f;
    rig.Step();
    const auto p = rig.Pieces();
    EXPECT_GT(CountAlive(p), 10);
    for (int i = 0; i < kPieces; ++i)
        if (p[i].life > 0.0f) {
            EXPECT_GT(p[i].y, 0.45f) << "piece " << i;
        }
    rig.Release();
}

// A still body drips only for materials with drips, only from undersides, and each dead slot
// gets one chance in four per frame for all its candidates together.
TEST(DebrisSpawn, StillBodyDripsOnlyFromUndersidesOfDrippingMaterials) {
    ZEL_REQUIRE_GL();
    // Body in the upper part of the frame; its wide mask rises from 0 at v 0.2 to 1 at v 0.8, so
    // the edge band v 0.305..0.695 (39 % of the frame) faces down. The flipped body faces up.
    auto underside = [](float, float v, float* o) {
        o[0] = v > 0.5f ? 1.0f : 0.0f;
        o[1] = Ramp((v - 0.4f) / 0.2f);
        o[2] = Ramp((v - 0.2f) / 0.6f);
    };
    auto topside = [](float, float v, float* o) {
        o[0] = v < 0.5f ? 1.0f : 0.0f;
        o[1] = Ramp((0.6f - v) / 0.2f);
        o[2] = Ramp((0.8f - v) / 0.6f);
    };
    DebrisRig rig;
    ASSERT_TRUE(rig.Create());
    ASSERT_TRUE(rig.Prepare());
    for (int preset = 0; preset < debris::kMaterialCount; ++preset) {
        const bool drips = debris::Material(preset).mDrip > 0.0f;
        for (bool under : {true, false}) {
            rig.Reset();
            if (under)
                rig.SetMask(underside);
            else
                rig.SetMask(topside);
            rig.frame.material = OptionFor(preset);
            rig.frame.params.amount = 1.0f;
            rig.Step();
            const auto p = rig.Pieces();
            const int born = CountAlive(p);
            const std::string what =
                std::string(debris::Material(preset).name) + (under ? " underside" : " top");
            if (!drips || !under) {
                EXPECT_EQ(born, 0) << what;
            } else {
                // Gate 0.95 x 0.25 per slot, and a candidate on the band is almost certain among
                // 24: about 23 of 96. A chance drawn per candidate instead would give about 77.
                EXPECT_GE(born, 4) << what;
                EXPECT_LE(born, 40) << what;
                for (int i = 0; i < kPieces; ++i) {
                    if (p[i].life <= 0.0f) continue;
                    EXPECT_EQ(p[i].vx, 0.0f) << what << " piece " << i;
                    EXPECT_FLOAT_EQ(p[i].vy, -0.05f) << what << " piece " << i;
                    EXPECT_EQ(p[i].vz, 0.0f) << what << " piece " << i;
                    EXPECT_GT(p[i].y, 0.29f) << what << " piece " << i;
                    EXPECT_LT(p[i].y, 0.71f) << what << " piece " << i;
                }
            }
        }
    }
    rig.Release();
}

// One pass writes the four state textures: a piece born this frame must be the same piece in all
// four, each number in the texture and channel its readers expect. grav (S1) and sd (S2) both
// come from the same random number, as do vz (S3) and lifeS (S2) for the same body speed; and
// every newborn piece has all its birth marks.
TEST(DebrisSpawn, FourStateTexturesDescribeTheSamePieces) {
    ZEL_REQUIRE_GL();
    DebrisRig rig;
    ASSERT_TRUE(rig.Create());
    ASSERT_TRUE(rig.Prepare());
    rig.SetMask(LeftBody);
    rig.SetBodyVelocity([](float, float, float* o) { o[0] = 0.6f; });
    rig.frame.material = OptionFor(kSolid);
    rig.frame.params.amount = 1.0f;
    const auto& m = debris::Material(kSolid);
    for (int frameNo = 0; frameNo < 3; ++frameNo) {
        rig.Step();
        const auto p = rig.Pieces();
        int born = 0;
        for (int i = 0; i < kPieces; ++i) {
            const Piece& q = p[i];
            const bool newborn = q.spawned > 0.5f;
            if (!newborn) continue;
            ++born;
            EXPECT_EQ(q.life, 1.0f) << "S1 of newborn piece " << i;
            EXPECT_EQ(q.ang, 0.0f) << "S1 of newborn piece " << i;
            EXPECT_EQ(q.z, 0.0f) << "S3 of newborn piece " << i;
            EXPECT_EQ(q.tilt, 0.0f) << "S3 of newborn piece " << i;
            EXPECT_GT(q.x, 0.36f) << "S0 of newborn piece " << i;
            EXPECT_LT(q.x, 0.64f) << "S0 of newborn piece " << i;
            const float hx = q.sd / 97.0f;  // S2
            EXPECT_NEAR(q.grav, m.mG * (0.8f + 0.4f * hx), 1e-4f) << "S1 vs S2 of piece " << i;
            EXPECT_GE(q.size, m.mSizeMin * 0.4f - 1e-6f) << "S2 of piece " << i;
            EXPECT_LE(q.size, m.mSizeMax * 2.0f + 1e-6f) << "S2 of piece " << i;
        }
        EXPECT_GT(born, 0) << "frame " << frameNo;
        // Pieces that were not born this frame carry spawned 0.
        for (int i = 0; i < kPieces; ++i)
            if (p[i].life <= 0.0f) {
                EXPECT_EQ(p[i].spawned, 0.0f) << "dead piece " << i;
            }
    }
    rig.Release();
}

TEST(DebrisSpawn, FrameCounterDrivesTheSeed) {
    EXPECT_FLOAT_EQ(DebrisSystem::SeedForFrame(1), 1.61803f);
    EXPECT_FLOAT_EQ(DebrisSystem::SeedForFrame(9973), 1.0f);
    EXPECT_FLOAT_EQ(DebrisSystem::SeedForFrame(9974), DebrisSystem::SeedForFrame(1));
    EXPECT_FLOAT_EQ(DebrisSystem::SeedForFrame(100), 100 * 0.61803f + 1.0f);
}

// --- Flight ----------------------------------------------------------------------------------

// Free flight follows the exact drag solution, falling for heavy materials and rising for gas.
TEST(DebrisFlight, FreeFlightFollowsTheExactDragSolution) {
    ZEL_REQUIRE_GL();
    struct Case {
        int preset;
        float grav, vx, vy, dt;
    };
    const Case cases[] = {{kSolid, 4.9f, 0.1f, 0.0f, 1.0f / 60.0f},
                          {kLeaf, 5.2f, -0.2f, 0.4f, 1.0f / 240.0f},
                          {kWater, 4.0f, 0.0f, -1.0f, 1.0f / 15.0f},
                          {kGasFire, -0.9f, 0.05f, 0.0f, 1.0f / 60.0f}};
    DebrisRig rig;
    ASSERT_TRUE(rig.Create());
    ASSERT_TRUE(rig.Prepare());
    for (const Case& c : cases) {
        rig.Reset();
        rig.SetOutputAlpha(0.0f);  // no births
        rig.frame.material = OptionFor(c.preset);
        rig.frame.dt = c.dt;
        const Piece start = Planted(c.preset, 0.5f, 0.6f, c.vx, c.vy, c.grav);
        rig.Plant({start});
        rig.Step();
        const Piece q = rig.Pieces()[0];
        const float tau = TauOf(c.preset, start.size);
        const Flight fy = FreeFlight(c.vy, start.y, c.grav, tau, c.dt);
        const Flight fx = FreeFlight(c.vx, start.x, 0.0f, tau, c.dt);
        const std::string what = debris::Material(c.preset).name;
        // The turbulence kick changes the velocity, never this frame's position.
        const float kick = 2.0f * debris::Material(c.preset).mTurb * std::sqrt(c.dt);
        EXPECT_NEAR(q.vy, fy.v, 1e-4f + kick) << what;
        EXPECT_NEAR(q.vx, fx.v, 1e-5f + kick) << what;
        EXPECT_NEAR(q.y, fy.p, 1e-5f) << what;
        EXPECT_NEAR(q.x, fx.p, 1e-5f) << what;
        EXPECT_NEAR(q.life, 1.0f - c.dt / debris::Material(c.preset).mLife, 1e-5f) << what;
        if (c.grav > 0.0f)
            EXPECT_LT(q.vy, c.vy) << what << " should fall";
        else
            EXPECT_GT(q.vy, c.vy) << what << " should rise";
    }
    rig.Release();
}

// Turbulence: every piece gets its own kick, within +-0.5 x mTurb x (1/aspect, 1) x sqrt(dt) x 4,
// spread over that range; the position of the frame does not see it.
TEST(DebrisFlight, TurbulenceKicksEachPieceWithinItsBound) {
    ZEL_REQUIRE_GL();
    DebrisRig rig;
    ASSERT_TRUE(rig.Create());
    ASSERT_TRUE(rig.Prepare());
    rig.SetOutputAlpha(0.0f);
    rig.frame.material = OptionFor(kGasFire);
    const float dt = rig.frame.dt;
    const Piece start = Planted(kGasFire, 0.5f, 0.5f, 0.0f, 0.0f, -0.9f);
    rig.Plant(std::vector<Piece>(kPieces, start));
    rig.Step();
    const auto p = rig.Pieces();
    const float tau = TauOf(kGasFire, start.size);
    const Flight fy = FreeFlight(0.0f, 0.5f, -0.9f, tau, dt);
    const float bound = 0.5f * debris::Material(kGasFire).mTurb * std::sqrt(dt) * 4.0f;
    const float aspect = 16.0f / 9.0f;
    float maxX = 0.0f, maxY = 0.0f;
    for (int i = 0; i < kPieces; ++i) {
        const float kx = p[i].vx, ky = p[i].vy - fy.v;
        EXPECT_LE(std::fabs(kx), bound / aspect + 1e-5f) << "piece " << i;
        EXPECT_LE(std::fabs(ky), bound + 1e-5f) << "piece " << i;
        maxX = std::max(maxX, std::fabs(kx));
        maxY = std::max(maxY, std::fabs(ky));
        EXPECT_NEAR(p[i].x, 0.5f, 1e-6f) << "piece " << i;
        EXPECT_NEAR(p[i].y, fy.p, 1e-5f) << "piece " << i;
    }
    EXPECT_GT(maxX, 0.7f * bound / aspect) << "kicks should use their whole range";
    EXPECT_GT(maxY, 0.7f * bound);
    rig.Release();
}

// Depth velocity brakes with the drag factor and depth stays within -1.1..3; spin and tilt turn
// the piece with their speeds before those decay (1.5 s and 2 s).
TEST(DebrisFlight, DepthAndRotationFollowTheirSpeeds) {
    ZEL_REQUIRE_GL();
    DebrisRig rig;
    ASSERT_TRUE(rig.Create());
    ASSERT_TRUE(rig.Prepare());
    rig.SetOutputAlpha(0.0f);
    rig.frame.material = OptionFor(kSolid);
    const float dt = rig.frame.dt;
    Piece a = Planted(kSolid, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f);
    a.z = 0.2f;
    a.vz = 1.0f;
    a.spin = 2.0f;
    a.tspd = -3.0f;
    a.ang = 0.5f;
    a.tilt = 0.25f;
    Piece nearCam = a, far = a;
    nearCam.vz = -500.0f;
    far.vz = 500.0f;
    rig.Plant({a, nearCam, far});
    rig.Step();
    const auto p = rig.Pieces();
    const float k = std::exp(-dt / TauOf(kSolid, a.size));
    EXPECT_NEAR(p[0].vz, k, 1e-5f);
    EXPECT_NEAR(p[0].z, 0.2f + k * dt, 1e-5f);
    EXPECT_EQ(p[1].z, -1.1f);
    EXPECT_EQ(p[2].z, 3.0f);
    EXPECT_NEAR(p[0].ang, 0.5f + 2.0f * dt, 1e-5f);
    EXPECT_NEAR(p[0].spin, 2.0f * std::exp(-dt / 1.5f), 1e-5f);
    EXPECT_NEAR(p[0].tilt, 0.25f - 3.0f * dt, 1e-5f);
    EXPECT_NEAR(p[0].tspd, -3.0f * std::exp(-dt / 2.0f), 1e-5f);
    rig.Release();
}

// A falling piece reaches the floor and bounces with its material's restitution; a slow
// landing settles (no bounce below 0.06) and lies flat over the next frames. Gas never touches it.
TEST(DebrisFlight, FloorBouncesWithRestitutionAndPiecesSettleFlat) {
    ZEL_REQUIRE_GL();
    const float dt = 1.0f / 60.0f;
    DebrisRig rig;
    ASSERT_TRUE(rig.Create());
    ASSERT_TRUE(rig.Prepare());
    for (int preset : {kFragment, kSolid, kWater, kSparks, kDigital}) {
        const auto& m = debris::Material(preset);
        rig.Reset();
        rig.SetOutputAlpha(0.0f);
        rig.frame.material = OptionFor(preset);
        Piece fast = Planted(preset, 0.3f, 0.0f, 0.0f, -2.0f, 2.0f);
        fast.y = 0.03f + fast.size * 0.5f + 0.001f;  // just above its floor height
        Piece slow = Planted(preset, 0.6f, 0.03f + fast.size * 0.5f, 0.0f, -0.05f, 2.0f);
        slow.tilt = 1.0f;
        rig.Plant({fast, slow});
        rig.Step();
        auto p = rig.Pieces();
        const float tau = TauOf(preset, fast.size);
        const float landing = FreeFlight(-2.0f, fast.y, 2.0f, tau, dt).v;
        const std::string what = debris::Material(preset).name;
        const float fy = 0.03f + fast.size * 0.5f;
        EXPECT_NEAR(p[0].y, fy, 1e-6f) << what;
        const float bounce = -landing * m.mRest;
        EXPECT_NEAR(p[0].vy, bounce < 0.06f ? 0.0f : bounce, 1e-4f) << what;
        EXPECT_NEAR(p[1].vy, 0.0f, 0.0f) << what << ": a slow landing settles";
        EXPECT_NEAR(p[1].tilt, 0.75f, 1e-5f) << what << ": tilt relaxes a quarter of the way to flat";
        rig.Step(40);
        p = rig.Pieces();
        EXPECT_NEAR(p[1].y, fy, 1e-6f) << what << ": stays on the floor";
        EXPECT_EQ(p[1].vy, 0.0f) << what;
        EXPECT_LT(std::fabs(p[1].tilt), 0.01f) << what << ": lies flat";
    }
    rig.Release();
}

// Per case: pieces planted just inside the walls and just above the floor, moving out of the
// frame, and whether walls and floor must stop them.
TEST(DebrisFlight, WallsAndFloorObeyCollideAndGround) {
    ZEL_REQUIRE_GL();
    const float dt = 1.0f / 60.0f;
    struct Case {
        const char* what;
        int preset;
        float collide, ground;
        bool walls, floor;
    };
    const Case cases[] = {
        {"Solid", kSolid, 1.0f, 1.0f, true, true},
        {"Solid, Collide 0", kSolid, 0.0f, 1.0f, false, false},
        {"Solid, Collide 0.5", kSolid, 0.5f, 1.0f, true, true},
        {"Solid, Ground 0.4", kSolid, 1.0f, 0.4f, true, false},
        {"Light ignores Collide and Ground", kLight, 1.0f, 1.0f, false, false},
        {"Sparks", kSparks, 1.0f, 1.0f, true, true},
        {"Gas Fire never touches the floor", kGasFire, 1.0f, 1.0f, true, false},
    };
    DebrisRig rig;
    ASSERT_TRUE(rig.Create());
    ASSERT_TRUE(rig.Prepare());
    for (const Case& c : cases) {
        const auto& m = debris::Material(c.preset);
        rig.Reset();
        rig.SetOutputAlpha(0.0f);
        rig.frame.material = OptionFor(c.preset);
        rig.frame.params.collide = c.collide;
        rig.frame.params.ground = c.ground;
        // 0 leaves through the left wall, 1 through the right wall, 2 through the floor.
        const Piece left = Planted(c.preset, 0.002f, 0.5f, -1.0f, 0.0f, 0.0f);
        const Piece right = Planted(c.preset, 0.998f, 0.5f, 1.0f, 0.0f, 0.0f);
        Piece down = Planted(c.preset, 0.5f, 0.0f, 0.0f, -1.0f, m.mG < 0.0f ? m.mG : 1.0f);
        const float floorY = 0.03f + down.size * 0.5f;
        down.y = floorY + 0.001f;
        rig.Plant({left, right, down});
        rig.Step();
        const auto p = rig.Pieces();
        const float vWall = FreeFlight(1.0f, 0.0f, 0.0f, TauOf(c.preset, left.size), dt).v;
        if (c.walls) {
            EXPECT_EQ(p[0].x, 0.0f) << c.what;
            EXPECT_NEAR(p[0].vx, vWall * m.mRest, 1e-4f) << c.what;
            EXPECT_EQ(p[1].x, 1.0f) << c.what;
            EXPECT_NEAR(p[1].vx, -vWall * m.mRest, 1e-4f) << c.what;
        } else {
            EXPECT_LT(p[0].x, 0.0f) << c.what;
            EXPECT_NEAR(p[0].vx, -vWall, 1e-4f + 2.0f * m.mTurb * std::sqrt(dt)) << c.what;
            EXPECT_GT(p[1].x, 1.0f) << c.what;
        }
        if (c.floor) {
            EXPECT_NEAR(p[2].y, floorY, 1e-6f) << c.what;
            EXPECT_GE(p[2].vy, 0.0f) << c.what;
        } else {
            EXPECT_LT(p[2].y, floorY) << c.what;
            EXPECT_LT(p[2].vy, -0.8f) << c.what;
        }
    }
    rig.Release();
}

// A piece flying into a still body at its depth bounces off it (normal speed reversed times
// restitution x Collide, pushed back out); with Collide 0, or out of the body's depth, or in its
// first 0.08 s, it flies on as in free flight.
TEST(DebrisFlight, BodyCollisionReflectsOnlyAtTheBodysDepth) {
    ZEL_REQUIRE_GL();
    const float dt = 1.0f / 60.0f;
    struct Case {
        const char* what;
        float collide, z, life;
        bool hits;
    };
    const Case cases[] = {{"at the body plane", 1.0f, 0.0f, 0.9f, true},
                          {"Collide 0.5", 0.5f, 0.1f, 0.9f, true},
                          {"Collide 0", 0.0f, 0.0f, 0.9f, false},
                          {"far behind the body", 1.0f, 0.4f, 0.9f, false},
                          {"just born", 1.0f, 0.0f, 0.99f, false}};
    const auto& m = debris::Material(kSolid);
    DebrisRig rig;
    ASSERT_TRUE(rig.Create());
    ASSERT_TRUE(rig.Prepare());
    for (const Case& c : cases) {
        rig.Reset();
        rig.SetOutputAlpha(0.0f);
        rig.SetMask(LeftBody);
        rig.frame.material = OptionFor(kSolid);
        rig.frame.params.collide = c.collide;
        // Inside the body (mask 1 left of u 0.5), moving left into it; no gravity.
        Piece q = Planted(kSolid, 0.45f, 0.5f, -0.3f, 0.0f, 0.0f);
        q.z = c.z;
        q.life = c.life;
        rig.Plant({q});
        rig.Step();
        const Piece r = rig.Pieces()[0];
        const Flight free = FreeFlight(-0.3f, 0.45f, 0.0f, TauOf(kSolid, q.size), dt);
        if (c.hits) {
            // Normal (1, 0), body still: vx becomes -free x mRest x Collide, and the piece is
            // pushed out along +x by the depth of the soft mask, (0.6 - u) / 0.2, there.
            EXPECT_NEAR(r.vx, -free.v * m.mRest * c.collide, 1e-4f) << c.what;
            const float soft = (0.6f - free.p) / 0.2f;
            const float push = (std::max((soft - 0.5f) * 0.03f, 0.0f) + 0.004f) * c.collide / (16.0f / 9.0f);
            EXPECT_NEAR(r.x, free.p + push, 1e-4f) << c.what;
        } else {
            EXPECT_NEAR(r.vx, free.v, 1e-4f) << c.what;
            EXPECT_NEAR(r.x, free.p, 1e-5f) << c.what;
        }
    }
    rig.Release();
}

TEST(DebrisFlight, PiecesDieOutsideTheMargins) {
    ZEL_REQUIRE_GL();
    struct Case {
        const char* what;
        float x, y;
        bool dies;
    };
    const Case cases[] = {{"left of -0.2", -0.25f, 0.5f, true},
                          {"right of 1.2", 1.25f, 0.5f, true},
                          {"below -0.2", 0.5f, -0.25f, true},
                          {"above 1.35", 0.5f, 1.4f, true},
                          {"above the frame, below 1.35", 0.5f, 1.3f, false},
                          {"left, inside the margin", -0.15f, 0.5f, false}};
    DebrisRig rig;
    ASSERT_TRUE(rig.Create());
    ASSERT_TRUE(rig.Prepare());
    rig.SetOutputAlpha(0.0f);
    rig.frame.material = OptionFor(kLight);  // no walls, no floor
    std::vector<Piece> planted;
    for (const Case& c : cases) planted.push_back(Planted(kLight, c.x, c.y, 0.0f, 0.0f, 0.0f));
    rig.Plant(planted);
    rig.Step();
    const auto p = rig.Pieces();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(p[i].life > 0.0f, !cases[i].dies) << cases[i].what << ": life " << p[i].life;
    rig.Release();
}

// Gas Fire rises through the top of the frame and dies at 1.35 at the latest, even with a floor.
TEST(DebrisFlight, GasFireRisesAndDiesAboveTheFrame) {
    ZEL_REQUIRE_GL();
    DebrisRig rig;
    ASSERT_TRUE(rig.Create());
    ASSERT_TRUE(rig.Prepare());
    rig.SetOutputAlpha(0.0f);
    rig.frame.material = 1.0f;  // "Auto"
    rig.frame.autoMaterial = kGasFire;
    Piece q = Planted(kGasFire, 0.5f, 0.9f, 0.0f, 1.0f, -0.9f);
    q.lifeS = 1.4f;  // lives 2.8 s: only the margin can end it in time
    rig.Plant({q});
    float highest = 0.0f;
    bool died = false;
    for (int n = 0; n < 60 && !died; ++n) {
        rig.Step();
        const Piece r = rig.Pieces()[0];
        if (r.life <= 0.0f) {
            died = true;
        } else {
            EXPECT_LE(r.y, 1.35f) << "frame " << n;
            highest = std::max(highest, r.y);
        }
    }
    EXPECT_TRUE(died);
    EXPECT_GT(highest, 1.2f);
    EXPECT_EQ(rig.sys.LastMaterial(), kGasFire);
    rig.Release();
}

// --- Resources -------------------------------------------------------------------------------

TEST(DebrisResources, FailedCompileIsLatchedAndLeavesNothing) {
    ZEL_REQUIRE_GL();
    auto texts = debris::DebrisProgramTexts::Product();
    texts.simulation = "#version 410 core\nvoid main() { this is not glsl }\n";
    const long live = ffglex::GLObjects::LiveCount();
    DebrisRig rig;
    ASSERT_TRUE(rig.Create(texts));
    const long rigObjects = ffglex::GLObjects::LiveCount() - live;
    EXPECT_FALSE(rig.Prepare());
    EXPECT_TRUE(rig.sys.CompileFailed());
    EXPECT_FALSE(rig.sys.ProgramsReady());
    EXPECT_TRUE(rig.slot.Empty()) << "no capture without programs";
    const long created = ffglex::GLObjects::CreatedCount();
    EXPECT_FALSE(rig.Prepare());
    EXPECT_EQ(ffglex::GLObjects::CreatedCount(), created) << "a latched failure must not recompile";
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), live + rigObjects);
    rig.sys.Release();
    EXPECT_FALSE(rig.sys.CompileFailed()) << "GL de-initialisation clears the latch";
    rig.Release();
}

TEST(DebrisResources, TargetsAreClearedAndSurviveASizeChange) {
    ZEL_REQUIRE_GL();
    DebrisRig rig;
    ASSERT_TRUE(rig.Create());
    EXPECT_FALSE(rig.Prepare(0, 36));
    EXPECT_FALSE(rig.Prepare(64, -1));
    ASSERT_TRUE(rig.Prepare());
    for (int k = 0; k < 4; ++k) {
        const auto& t = rig.sys.CurrentState(k);
        EXPECT_EQ(t.width, kPieces);
        EXPECT_EQ(t.height, 1);
        EXPECT_EQ(t.internalFormat, static_cast<GLenum>(GL_RGBA32F));
        for (float v : zeltest::ReadTarget(t)) ASSERT_EQ(v, 0.0f) << "state " << k << " not cleared";
    }
    EXPECT_EQ(rig.sys.CurrentAtlas().width, debris::kAtlasWidth);
    EXPECT_EQ(rig.sys.CurrentAtlas().height, debris::kAtlasHeight);
    EXPECT_EQ(rig.sys.CurrentAtlas().internalFormat, static_cast<GLenum>(GL_RGBA8));
    for (float v : zeltest::ReadTarget(rig.sys.CurrentAtlas())) ASSERT_EQ(v, 0.0f) << "atlas not cleared";

    rig.Plant({Planted(kSolid, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f)});
    const GLuint state0 = rig.sys.CurrentState(0).texture;
    const long created = ffglex::GLObjects::CreatedCount();
    ASSERT_TRUE(rig.Prepare(32, 18));
    EXPECT_EQ(rig.slot.Target()->width, 32);
    EXPECT_EQ(rig.sys.PreparedSize(), (framework::Size{32, 18}));
    EXPECT_EQ(rig.sys.CurrentState(0).texture, state0) << "a size change keeps the state targets";
    EXPECT_EQ(rig.Pieces()[0].life, 1.0f) << "and the pieces in them";
    EXPECT_EQ(ffglex::GLObjects::CreatedCount() - created, 2) << "only a new capture (texture + framebuffer)";
    rig.Release();
}

// A uniform name the program does not know is ignored silently by the setters, so a typo on
// either side would leave a material constant at 0 without any error: every name the system
// sends must be live in the program it goes to.
TEST(DebrisResources, EveryUniformTheSystemSendsIsLiveInItsProgram) {
    ZEL_REQUIRE_GL();
    ffglex::FFGLShader sim;
    ASSERT_TRUE(sim.Compile(debris::glsl::PassVS(), debris::glsl::SimulationFS())) << sim.LastError();
    std::vector<std::string> simNames = {"fxTex",   "s0Tex",    "s1Tex",     "s2Tex",    "s3Tex",
                                         "physTex", "fieldTex", "motionTex", "dt",       "amount",
                                         "inertia", "seed",     "aspect",    "useMotion"};
    for (const auto& u : debris::SimulationMaterialUniforms(debris::Material(0), {}))
        simNames.push_back(u.name);
    for (const auto& name : simNames) EXPECT_GE(sim.FindUniform(name.c_str()), 0) << "simulation: " << name;
    sim.FreeGLResources();
    // The drawing program is built per shape model and a material constant one model does not use
    // is compiled out of it, so each name must be live in the build of at least one model.
    std::vector<std::string> drawNames = {"fxTex", "atlasTex", "s0Tex",  "s1Tex", "s2Tex",
                                          "s3Tex", "lastDt",   "aspect", "ptime"};
    for (const auto& u : debris::DrawingMaterialUniforms(debris::Material(0))) drawNames.push_back(u.name);
    std::vector<int> live(drawNames.size(), 0);
    for (int shape = 0; shape < debris::kShapeCount; ++shape) {
        ffglex::FFGLShader draw;
        ASSERT_TRUE(draw.Compile(
            debris::glsl::TileVS(),
            debris::glsl::DrawingVariant(debris::glsl::DrawingFS(), static_cast<debris::Shape>(shape))))
            << draw.LastError();
        for (std::size_t k = 0; k < drawNames.size(); ++k)
            live[k] += draw.FindUniform(drawNames[k].c_str()) >= 0;
        draw.FreeGLResources();
    }
    for (std::size_t k = 0; k < drawNames.size(); ++k) EXPECT_GT(live[k], 0) << "drawing: " << drawNames[k];
}

// The debris atlas and drawing texts, run on llvmpipe against hand-made piece state: 96x1 float
// textures laid out as the simulation writes them (S0 pos.xy vel.xy, S1 life grav ang spin,
// S2 size seed spawned lifeS, S3 z vz tilt tspd), a small float capture standing in for the
// effect output, and the atlas in the driver's RGBA8 format.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "ffgl/FFGLExtensions.h"
#include "framework/debris/DebrisShaders.h"
#include "framework/debris/DebrisSystem.h"
#include "tests/support/GLProbe.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/PassHarness.h"

using zeltest::MakeImage;
using zeltest::TestTarget;

namespace {

constexpr int kPieces = 96;
constexpr int kAtlasW = 384, kAtlasH = 256;
constexpr int kW = 192, kH = 108;  // capture and output: 16:9
constexpr float kAspect = float(kW) / float(kH);

using debris::DebrisMaterial;
namespace glsl = debris::glsl;

const DebrisMaterial& Named(const char* name) {
    const int index = debris::MaterialIndex(name);
    EXPECT_GE(index, 0) << "no material " << name;
    return debris::Material(index);
}

struct Piece {
    int i;
    float x, y;  // uv
    float vx = 0, vy = 0;
    float life = 1;
    float size = 0.06f;  // half-extent, frame heights
    float z = 0;
    float ang = 0, tilt = 0;
    float sd = 11.0f;
    float spawned = 0;
};

// The hash the debris shaders share, in the same float steps.
float H21(float px, float py) {
    auto fract = [](float v) { return v - std::floor(v); };
    px = fract(px * 123.34f);
    py = fract(py * 456.21f);
    const float d = px * (px + 45.32f) + py * (py + 45.32f);
    px += d;
    py += d;
    return fract(px * py);
}

// Projected centre (aspect space) and bounding radius of a piece, as the drawing pass computes
// them, for a frame interval dt.
struct Bounds {
    float cx, cy, ext;
};
Bounds BoundsOf(const Piece& p, const DebrisMaterial& m, float dt) {
    const float persp = 2.0f / std::max(2.0f + p.z, 0.35f);
    const float cx = kAspect * 0.5f + (p.x * kAspect - kAspect * 0.5f) * persp;
    const float cy = 0.5f + (p.y - 0.5f) * persp;
    const float spd = std::hypot(p.vx * kAspect, p.vy) * persp;
    const float ext = p.size * persp * (1 + m.mStretch * spd * 8) * (1 + m.mExpand) * 1.7f + m.mFlutA * 0.2f +
                      spd * dt * 1.5f;
    return {cx, cy, ext};
}

// Distance of pixel (x, y) from the bounds' centre, in frame heights.
float DistanceTo(const Bounds& b, int x, int y) {
    return std::hypot((x + 0.5f) / kW * kAspect - b.cx, (y + 0.5f) / kH - b.cy);
}

class DebrisShaders : public ::testing::Test {
protected:
    void SetUp() override {
        ZEL_REQUIRE_GL();
        live_ = ffglex::GLObjects::LiveCount();
        std::string log;
        // One program per shape model, as the product compiles them.
        for (int shape = 0; shape < debris::kShapeCount; ++shape) {
            const auto model = static_cast<debris::Shape>(shape);
            draw_[shape] =
                zeltest::LinkProgram(glsl::PassVS(), glsl::DrawingVariant(glsl::DrawingFS(), model), &log);
            ASSERT_NE(draw_[shape], 0u) << debris::ShapeConstant(model) << ": " << log;
        }
        atlasProgram_ = zeltest::LinkProgram(glsl::PassVS(), glsl::AtlasFS(), &log);
        ASSERT_NE(atlasProgram_, 0u) << log;
        ASSERT_TRUE(quad_.Initialise());
        for (TestTarget& s : state) ASSERT_TRUE(s.Create(kPieces, 1, GL_RGBA32F));
        for (TestTarget& a : atlas) ASSERT_TRUE(a.Create(kAtlasW, kAtlasH, GL_RGBA8));
        ASSERT_TRUE(capture.Create(kW, kH, GL_RGBA32F));
        ASSERT_TRUE(out.Create(kW, kH, GL_RGBA32F));
        // One tile as big as the picture whose list holds every piece (24 to a channel): these
        // tests look at the drawing of pieces, not at the binning that narrows the lists.
        const float everyPiece[4] = {16777215.0f, 16777215.0f, 16777215.0f, 16777215.0f};
        ASSERT_TRUE(bins.Create(1, 1, GL_RGBA32F, everyPiece));
        SetPieces({});
        // Tile (col, row) wears an opaque colour that names it: r / b = 2 col / 11, g / b = 2 row / 7.
        // Dark enough that the room light never clips it.
        auto tiles = MakeImage(kAtlasW, kAtlasH, [](int x, int y, float* o) {
            o[0] = 0.6f * (x / 32) / 11.0f;
            o[1] = 0.6f * (y / 32) / 7.0f;
            o[2] = 0.3f;
            o[3] = 1.0f;
        });
        atlas[0].Upload(tiles.data());
        capture.Fill(0, 0, 0, 0);
    }
    void TearDown() override {
        for (GLuint program : draw_) zeltest::DeleteProgram(program);
        zeltest::DeleteProgram(atlasProgram_);
        quad_.Release();
        for (TestTarget& s : state) s.Release();
        for (TestTarget& a : atlas) a.Release();
        capture.Release();
        out.Release();
        bins.Release();
        EXPECT_EQ(ffglex::GLObjects::LiveCount(), live_);
        ZEL_EXPECT_NO_GL_ERROR("debris shaders");
    }

    // Every slot dead and zero except the given pieces.
    void SetPieces(const std::vector<Piece>& pieces) {
        std::array<std::vector<float>, 4> s;
        for (auto& v : s) v.assign(kPieces * 4, 0.0f);
        for (const Piece& p : pieces) {
            const float vals[4][4] = {{p.x, p.y, p.vx, p.vy},
                                      {p.life, 1.0f, p.ang, 0.0f},
                                      {p.size, p.sd, p.spawned, 1.0f},
                                      {p.z, 0.0f, p.tilt, 0.0f}};
            for (int t = 0; t < 4; ++t) std::copy(vals[t], vals[t] + 4, &s[t][p.i * 4]);
        }
        for (int t = 0; t < 4; ++t) state[t].Upload(s[t].data());
    }

    // The material's constants as the debris system sends them, with this frame's.
    void Draw(const DebrisMaterial& m, float ptime = 1.0f, float dt = 1.0f / 30.0f) {
        std::vector<framework::PassUniform> floats = debris::DrawingMaterialUniforms(m);
        floats.push_back(framework::PassUniform::Float("lastDt", dt));
        floats.push_back(framework::PassUniform::Float("aspect", kAspect));
        floats.push_back(framework::PassUniform::Float("ptime", ptime));
        const GLuint draw = draw_[static_cast<int>(m.mShape)];
        for (const auto& f : floats) glProgramUniform1f(draw, glGetUniformLocation(draw, f.name), f.x);
        // The probe draws the whole of `out` at viewport (0, 0); viewOrigin stays (0, 0).
        glProgramUniform2f(draw, glGetUniformLocation(draw, "viewSize"), static_cast<float>(kW),
                           static_cast<float>(kH));
        glProgramUniform1i(draw, glGetUniformLocation(draw, "tileSize"), std::max(kW, kH));
        zeltest::DrawProbe(out, draw, quad_,
                           {{"fxTex", capture.texture},
                            {"atlasTex", atlas[0].texture},
                            {"s0Tex", state[0].texture},
                            {"s1Tex", state[1].texture},
                            {"s2Tex", state[2].texture},
                            {"s3Tex", state[3].texture},
                            {"binTex", bins.texture}});
    }

    // The atlas pass from atlas[from] into atlas[1 - from], reading S0 and S2.
    void Atlas(int from) {
        glProgramUniform1f(atlasProgram_, glGetUniformLocation(atlasProgram_, "aspect"), kAspect);
        zeltest::DrawProbe(atlas[1 - from], atlasProgram_, quad_,
                           {{"fxTex", capture.texture},
                            {"prevAtlas", atlas[from].texture},
                            {"s0Tex", state[0].texture},
                            {"s2Tex", state[2].texture}});
    }

    long live_ = 0;
    GLuint draw_[debris::kShapeCount] = {}, atlasProgram_ = 0;
    ffglex::FFGLScreenQuad quad_;

public:
    TestTarget state[4], atlas[2], capture, out, bins;
};

// A premultiplied picture with every kind of pixel: opaque, translucent, clear.
std::vector<float> Picture() {
    return MakeImage(kW, kH, [](int x, int y, float* o) {
        const float a = (x % 7 == 0) ? 0.0f : std::min(1.0f, 0.15f + 0.11f * ((x + 3 * y) % 9));
        o[0] = a * (0.2f + 0.8f * x / kW);
        o[1] = a * (0.9f - 0.6f * y / kH);
        o[2] = a * 0.5f;
        o[3] = a;
    });
}

}  // namespace

TEST(DebrisShaderTexts, CompileAndExposeTheDriversUniformNames) {
    ZEL_REQUIRE_GL();
    struct Contract {
        const char* label;
        const char* text;  // nullptr: the drawing text, once per shape model
        std::vector<const char*> names;
    };
    const Contract contracts[] = {
        {"atlas", glsl::AtlasFS(), {"fxTex", "prevAtlas", "s0Tex", "s2Tex", "aspect"}},
        {"drawing", nullptr, {"fxTex",    "atlasTex",  "s0Tex",   "s1Tex",  "s2Tex",    "s3Tex",
                              "lastDt",   "aspect",    "ptime",   "mLife",  "mStretch", "mExpand",
                              "mTwinkle", "mAdditive", "mQuant",  "mFlutA", "mFlutW",   "viewOrigin",
                              "viewSize", "binTex",    "tileSize"}},
    };
    const long live = ffglex::GLObjects::LiveCount();
    for (const Contract& c : contracts) {
        // The drawing text compiles once per shape model; a material constant only some models use
        // is compiled out of the others, so each name must be live in at least one of them.
        const int builds = c.text ? 1 : debris::kShapeCount;
        std::vector<int> found(c.names.size(), 0);
        for (int shape = 0; shape < builds; ++shape) {
            ffglex::FFGLShader probe;
            const std::string text =
                c.text ? c.text : glsl::DrawingVariant(glsl::DrawingFS(), static_cast<debris::Shape>(shape));
            ASSERT_TRUE(probe.Compile(glsl::PassVS(), text)) << c.label << ": " << probe.LastError();
            for (std::size_t k = 0; k < c.names.size(); ++k) found[k] += probe.FindUniform(c.names[k]) >= 0;
            probe.FreeGLResources();
        }
        for (std::size_t k = 0; k < c.names.size(); ++k)
            EXPECT_GT(found[k], 0) << c.label << " lacks the active uniform " << c.names[k];
    }
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), live);
    ZEL_EXPECT_NO_GL_ERROR("debris compile cycle");
}

// Dead slots keep whatever state they died with (positions near the floor, sizes); none of it may
// reach the picture, not even as a floor shadow. A pixel whose colour exceeds its alpha comes out
// clamped, every other pixel exactly as captured.
TEST_F(DebrisShaders, NoLivePiecesGivesTheCaptureBack) {
    std::vector<float> pic = Picture();
    for (int y = 0; y < kH; ++y) {  // one column of invalid premultiplied colour
        float* o = &pic[(y * kW + 5) * 4];
        o[0] = 0.9f, o[1] = 0.2f, o[2] = 0.7f, o[3] = 0.4f;
    }
    capture.Upload(pic.data());
    std::vector<Piece> dead;
    for (int i = 0; i < kPieces; ++i)
        dead.push_back({i, (i + 0.5f) / kPieces, 0.02f + 0.3f * (i % 3), 0.1f, -0.2f, 0.0f, 0.05f, -0.3f});
    SetPieces(dead);
    for (const DebrisMaterial& m : debris::kMaterials) {
        Draw(m);
        const std::vector<float> px = out.Read();
        int bad = 0;
        for (int k = 0; k < kW * kH && bad < 5; ++k) {
            for (int ch = 0; ch < 4; ++ch) {
                const float want = ch < 3 ? std::min(pic[k * 4 + ch], pic[k * 4 + 3]) : pic[k * 4 + 3];
                if (std::fabs(px[k * 4 + ch] - want) > 1e-4f) {
                    ADD_FAILURE() << m.name << ": pixel " << k % kW << "," << k / kW << " channel " << ch
                                  << " is " << px[k * 4 + ch] << ", captured " << want;
                    ++bad;
                }
            }
        }
    }
}

// Every shape model draws something inside the piece's bounding radius and nothing outside it,
// still and moving, fresh and fading, face-on and tilted. The capture is clear, so whatever is
// drawn shows in alpha.
TEST_F(DebrisShaders, EveryShapeDrawsInsideItsBoundsAndNothingOutside) {
    struct Case {
        const char* label;
        float vx, vy, life, tilt, z;
    };
    const Case cases[] = {
        {"still", 0, 0, 1, 0, 0},
        {"flying right", 0.6f, 0.2f, 0.8f, 0.6f, 0},
        {"falling, fading", 0, -0.9f, 0.25f, 2.0f, 0.4f},
        {"at the camera", -0.3f, 0.5f, 0.6f, 0.3f, -0.6f},
    };
    // A moment when the pixel piece is not flickered away.
    float ptime = 1.0f;
    while (H21(7.0f, std::floor(ptime * 15.0f)) < 0.3f) ptime += 1.0f / 15.0f;
    for (const DebrisMaterial& m : debris::kMaterials) {
        for (const Case& c : cases) {
            Piece p{7, 0.5f, 0.55f, c.vx, c.vy, c.life, 0.06f, c.z, 0.4f, c.tilt};
            SetPieces({p});
            const float dt = 1.0f / 30.0f;
            Draw(m, ptime, dt);
            const std::vector<float> px = out.Read();
            const Bounds b = BoundsOf(p, m, dt);
            float inside = 0;
            int outside = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const float a = px[(y * kW + x) * 4 + 3];
                    if (DistanceTo(b, x, y) <= b.ext + 1.0f / kH)
                        inside = std::max(inside, a);
                    else if (a != 0.0f)
                        ++outside;
                }
            EXPECT_GT(inside, 0.05f) << m.name << ", " << c.label << ": nothing drawn";
            EXPECT_EQ(outside, 0) << m.name << ", " << c.label << ": pixels drawn beyond the bounding radius";
        }
    }
}

// Each piece is cut from its own tile: column i % 12, row i / 12. Grains take the colour of their
// tile's centre; the room light scales it but keeps the ratios of the channels.
TEST_F(DebrisShaders, EachPieceWearsItsOwnTile) {
    const int ids[] = {0, 13, 47, 95};
    std::vector<Piece> pieces;
    for (int k = 0; k < 4; ++k) pieces.push_back({ids[k], 0.15f + 0.23f * k, 0.6f});
    SetPieces(pieces);
    Draw(Named("Sand Dust"));  // grains
    const std::vector<float> px = out.Read();
    for (const Piece& p : pieces) {
        const int x = int(p.x * kW), y = int(p.y * kH);
        const float* o = &px[(y * kW + x) * 4];
        ASSERT_GT(o[3], 0.5f) << "piece " << p.i;
        EXPECT_NEAR(o[0] / o[2], 2.0f * (p.i % 12) / 11.0f, 0.04f) << "piece " << p.i << " column";
        EXPECT_NEAR(o[1] / o[2], 2.0f * (p.i / 12) / 7.0f, 0.04f) << "piece " << p.i << " row";
    }
}

// An opaque effect output covers pieces at or behind the body plane, their glow and the floor
// shadow; pieces flying at the camera stay in front of it. The same scene over a clear capture
// shows that the hidden things are really drawn.
TEST_F(DebrisShaders, OpaqueOutputHidesBackPiecesTheirGlowAndTheFloorShadow) {
    const Piece backPiece{3, 0.25f, 0.6f, 0.1f, 0.05f, 0.9f, 0.07f, 0.2f};
    // Life just above nothing: too faint to draw, but it still casts its floor shadow.
    const Piece floorPiece{20, 0.55f, 0.035f, 0.0f, 0.0f, 0.002f, 0.03f, 0.0f};
    const Piece frontPiece{41, 0.8f, 0.62f, -0.1f, 0.05f, 0.9f, 0.06f, -0.5f};
    SetPieces({backPiece, floorPiece, frontPiece});
    const float dt = 1.0f / 30.0f;
    float ptime = 1.0f;  // no piece of the pixel material flickered away
    auto shown = [](float t) {
        for (int i : {3, 20, 41})
            if (H21(float(i), std::floor(t * 15.0f)) < 0.3f) return false;
        return true;
    };
    while (!shown(ptime)) ptime += 1.0f / 15.0f;

    const float under[4] = {0.2f, 0.3f, 0.4f, 1.0f};
    for (const DebrisMaterial& m : debris::kMaterials) {
        const Bounds front = BoundsOf(frontPiece, m, dt), back = BoundsOf(backPiece, m, dt);

        capture.Fill(under[0], under[1], under[2], under[3]);
        Draw(m, ptime, dt);
        std::vector<float> px = out.Read();
        int changedOutsideFront = 0;
        float frontChange = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                float d = 0;
                for (int ch = 0; ch < 4; ++ch)
                    d = std::max(d, std::fabs(px[(y * kW + x) * 4 + ch] - under[ch]));
                if (DistanceTo(front, x, y) <= front.ext + 1.0f / kH)
                    frontChange = std::max(frontChange, d);
                else if (d > 1e-5f)
                    ++changedOutsideFront;
            }
        EXPECT_EQ(changedOutsideFront, 0) << m.name << ": something behind the opaque output shows";
        EXPECT_GT(frontChange, 0.05f) << m.name << ": the front piece is hidden";

        capture.Fill(0, 0, 0, 0);
        Draw(m, ptime, dt);
        px = out.Read();
        float backAlpha = 0, shadowAlpha = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float a = px[(y * kW + x) * 4 + 3];
                if (DistanceTo(back, x, y) <= back.ext) backAlpha = std::max(backAlpha, a);
                if ((y + 0.5f) / kH < 0.08f && std::fabs((x + 0.5f) / kW - floorPiece.x) < 0.02f)
                    shadowAlpha = std::max(shadowAlpha, a);
            }
        EXPECT_GT(backAlpha, 0.05f) << m.name << ": the back piece is not drawn even over a clear output";
        EXPECT_GT(shadowAlpha, 0.05f) << m.name << ": no floor shadow even over a clear output";
    }
}

// A swarm of pieces of every kind of state over a translucent capture: whatever the shape model,
// emissive or not, the output is valid premultiplied colour, finite, alpha 0..1, colour <= alpha.
TEST_F(DebrisShaders, OutputIsValidPremultipliedForEveryShape) {
    std::vector<float> pic = Picture();
    capture.Upload(pic.data());
    // Saturated, partly translucent tiles: un-premultiplying them gives colours above 1.
    auto tiles = MakeImage(kAtlasW, kAtlasH, [](int x, int y, float* o) {
        const float a = 0.02f + 0.98f * ((x / 32 + y / 32) % 4) / 3.0f;
        o[0] = a;
        o[1] = a * ((x / 8) % 2);
        o[2] = a * 0.3f;
        o[3] = a;
    });
    atlas[0].Upload(tiles.data());
    std::vector<Piece> swarm;
    for (int i = 0; i < kPieces; ++i) {
        const float u = H21(float(i), 1.0f), v = H21(2.0f, float(i)), w = H21(float(i), 5.0f);
        Piece p{i, 0.05f + 0.9f * u, 0.02f + 0.9f * v};
        p.vx = (w - 0.5f) * 3.0f;
        p.vy = (u - 0.5f) * 3.0f;
        p.life = 0.02f + 0.98f * w;
        p.size = 0.004f + 0.08f * v * v;
        p.z = -1.1f + 4.0f * u * w;
        p.ang = 6.0f * v;
        p.tilt = 9.0f * u;
        p.sd = 97.0f * w;
        swarm.push_back(p);
    }
    SetPieces(swarm);
    for (const DebrisMaterial& m : debris::kMaterials) {
        for (float ptime : {0.5f, 2.25f}) {
            Draw(m, ptime, 1.0f / 15.0f);
            const std::vector<float> px = out.Read();
            int bad = 0;
            float maxA = 0;
            for (int k = 0; k < kW * kH; ++k) {
                const float* o = &px[k * 4];
                const bool ok = std::isfinite(o[0]) && std::isfinite(o[1]) && std::isfinite(o[2]) &&
                                std::isfinite(o[3]) && o[3] >= 0.0f && o[3] <= 1.0f && o[0] >= 0.0f &&
                                o[1] >= 0.0f && o[2] >= 0.0f && o[0] <= o[3] + 1e-6f &&
                                o[1] <= o[3] + 1e-6f && o[2] <= o[3] + 1e-6f;
                if (!ok && bad++ < 3)
                    ADD_FAILURE() << m.name << ": pixel " << k % kW << "," << k / kW << " = " << o[0] << " "
                                  << o[1] << " " << o[2] << " " << o[3];
                maxA = std::max(maxA, o[3]);
            }
            EXPECT_GT(maxA, 0.5f) << m.name << ": the swarm drew nothing";
        }
    }
}

// Newborn pieces cut their tile from this frame's capture around the birth point (the border of
// the capture repeats past the frame's edge); every other tile is carried from the previous
// atlas, so a piece keeps its birth picture while the effect changes under it.
TEST_F(DebrisShaders, AtlasKeepsATileFromItsBirthFrame) {
    // Linear ramps: bilinear sampling gives back the coordinate itself, clamped half a texel in.
    auto ramp = MakeImage(kW, kH, [](int x, int y, float* o) {
        o[0] = (x + 0.5f) / kW;
        o[1] = (y + 0.5f) / kH;
        o[2] = 0.25f;
        o[3] = 1.0f;
    });
    capture.Upload(ramp.data());
    Piece centre{5, 0.5f, 0.45f};
    centre.size = 0.1f;
    centre.spawned = 1;
    Piece corner{30, 0.0f, 1.0f};  // born on the top-left corner: half its tile lies off the frame
    corner.size = 0.08f;
    corner.spawned = 1;
    SetPieces({centre, corner});
    const std::vector<float> before = atlas[0].Read();
    Atlas(0);
    const std::vector<float> born = atlas[1].Read();

    auto tileTexel = [](const std::vector<float>& px, int i, int tx, int ty) {
        return &px[((((i / 12) * 32 + ty) * kAtlasW) + (i % 12) * 32 + tx) * 4];
    };
    auto expectCut = [&](const Piece& p) {
        int bad = 0;
        for (int ty = 0; ty < 32; ++ty)
            for (int tx = 0; tx < 32; ++tx) {
                const float lx = (tx + 0.5f) / 16.0f - 1.0f, ly = (ty + 0.5f) / 16.0f - 1.0f;
                const float u = std::clamp(p.x + lx * p.size / kAspect, 0.5f / kW, 1 - 0.5f / kW);
                const float v = std::clamp(p.y + ly * p.size, 0.5f / kH, 1 - 0.5f / kH);
                const float* o = tileTexel(born, p.i, tx, ty);
                if ((std::fabs(o[0] - u) > 2.5f / 255 || std::fabs(o[1] - v) > 2.5f / 255) && bad++ < 3)
                    ADD_FAILURE() << "piece " << p.i << " tile texel " << tx << "," << ty << ": " << o[0]
                                  << "," << o[1] << " want " << u << "," << v;
            }
    };
    expectCut(centre);
    expectCut(corner);
    // The corner's off-frame half repeats the border: its left columns all hold the first column.
    EXPECT_NEAR(tileTexel(born, 30, 0, 5)[0], tileTexel(born, 30, 10, 5)[0], 1.0f / 255);
    for (int i = 0; i < kPieces; ++i) {
        if (i == centre.i || i == corner.i) continue;
        for (int t : {0, 17, 31})
            for (int ch = 0; ch < 4; ++ch)
                ASSERT_EQ(tileTexel(born, i, t, 31 - t)[ch], tileTexel(before, i, t, 31 - t)[ch])
                    << "tile " << i << " changed though its piece was not born";
    }

    // Next frame: nobody is born, the effect underneath changes; both tiles keep their picture.
    centre.spawned = corner.spawned = 0;
    centre.y = 0.2f;  // the piece has moved on
    SetPieces({centre, corner});
    capture.Fill(0.9f, 0.1f, 0.1f, 1.0f);
    Atlas(1);
    EXPECT_EQ(atlas[0].Read(), born);
}

// Digital pixels flicker: in every 1/15 s step of the debris clock the pieces whose hash of
// (index, step) falls below 0.18 are hidden, chosen afresh each step.
TEST_F(DebrisShaders, PixelsFlickerByTheHashOfIndexAndClockStep) {
    std::vector<Piece> grid;
    for (int i = 0; i < kPieces; ++i) {
        Piece p{i, ((i % 12) + 0.5f) / 12.0f, ((i / 12) + 0.5f) / 8.0f};
        p.size = 0.02f;
        grid.push_back(p);
    }
    SetPieces(grid);
    std::vector<bool> hiddenBefore;
    for (const float ptime : {3.0f, 3.0f + 1.0f / 15.0f}) {
        Draw(Named("Digital"), ptime);
        const std::vector<float> px = out.Read();
        const float step = std::floor(ptime * 15.0f);
        int hidden = 0, checked = 0;
        std::vector<bool> hiddenNow;
        for (const Piece& p : grid) {
            const Bounds b = BoundsOf(p, Named("Digital"), 1.0f / 30.0f);
            float a = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    if (DistanceTo(b, x, y) < 0.03f) a = std::max(a, px[(y * kW + x) * 4 + 3]);
            const float h = H21(float(p.i), step);
            hiddenNow.push_back(a < 0.01f);
            hidden += a < 0.01f;
            if (std::fabs(h - 0.18f) < 0.002f) continue;  // too close to call in float
            ++checked;
            EXPECT_EQ(a < 0.01f, h < 0.18f) << "piece " << p.i << " at step " << step << ", hash " << h;
        }
        EXPECT_GT(checked, 90);
        EXPECT_GT(hidden, 4) << "no flicker";
        EXPECT_LT(hidden, 35);
        if (!hiddenBefore.empty()) {
            EXPECT_NE(hiddenNow, hiddenBefore) << "the same pieces hidden in the next step";
        }
        hiddenBefore = hiddenNow;
    }
}

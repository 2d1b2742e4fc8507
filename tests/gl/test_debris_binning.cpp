// The debris drawing pass with the binning pass's per-tile piece lists against the obviously right
// drawing that visits all 96 pieces at every pixel: two instances of the same effect, one whose
// binning program lists every piece in every tile (AllPiecesBinning below, test code), fed the
// same input and the same planted pieces every frame, must write the same bytes into the host's
// RGBA8 framebuffer. The cases are what tiling can get wrong: pieces across tile borders, a contact
// shadow reaching tiles the piece's body does not, fast stretched pieces, pieces partly off the
// frame, outputs smaller than a tile and larger than the bin grid at the smallest tile, an offset
// host viewport and a reduced render size.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ffgl/FFGLExtensions.h"
#include "framework/FXBase.h"
#include "framework/debris/DebrisShaders.h"
#include "framework/debris/DebrisSystem.h"
#include "framework/debris/Materials.h"
#include "tests/support/FrameHarness.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/TestTarget.h"

namespace {

// The oracle: a binning program that lists all 96 pieces (24 to a channel, every bit set) in every
// tile. The drawing program then visits every piece, lowest index first, at every pixel of every
// block: the all-pieces loop, with nothing left to the binning's judgement.
const char* const kAllPiecesBinFS = R"(#version 410 core
out vec4 fragColor;
void main() { fragColor = vec4(16777215.0); }
)";

debris::DebrisProgramTexts AllPiecesBinning() {
    debris::DebrisProgramTexts texts = debris::DebrisProgramTexts::Product();
    texts.binning = kAllPiecesBinFS;
    return texts;
}

// The gas reach's last line, which caps the coverage's reach at the padded radius.
const char* const kGasCap = "return min(ext, gasReach);";

// The drawing text with the gas reach's cap replaced (empty if the text has no such line).
std::string WithGasCap(const std::string& replacement) {
    std::string text = debris::glsl::DrawingFS();
    const std::size_t at = text.find(kGasCap);
    return at == std::string::npos ? std::string() : text.replace(at, std::strlen(kGasCap), replacement);
}

// Falling, rising, emissive.
constexpr int kSolid = debris::MaterialIndex("Solid"), kGasFire = debris::MaterialIndex("Gas Fire"),
              kSparks = debris::MaterialIndex("Sparks");
static_assert(kSolid >= 0 && kGasFire >= 0 && kSparks >= 0, "a material the tests name is missing");

// The effect under the pieces: a still picture with clear, translucent and opaque parts, so back
// pieces, glow and the floor shadow show where it lets them. (Two instances of the ring effect do
// not render the same frames, so it cannot stand in for the reference here.)
class Gradient : public FXBase {
public:
    explicit Gradient(float scale) : scale_(scale) {
        FinishEffect(
            "void main()\n{\n    float a = 0.35 + 0.3 * i_uv.x / maxUV.x;\n"
            "    fragColor = vec4(vec3(i_uv / maxUV, 0.5) * a, a);\n}\n",
            false, 0, 0);
    }

protected:
    float renderScaleFactor(int, int) override { return scale_; }

private:
    float scale_;
};

using zeltest::SetParam;

struct Piece {
    float x, y;  // uv
    float vx = 0.0f, vy = 0.0f;
    float size = 0.05f;
    float z = 0.0f;
    float life = 0.8f;
    float ang = 0.4f, tilt = 0.3f;
};

float Rand(unsigned& s) {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 16777216.0f;
}

// n pieces over the frame and a little beyond it, of the material's sizes, at random depths.
std::vector<Piece> Scatter(int n, int preset) {
    const auto& m = debris::Material(preset);
    std::vector<Piece> out;
    unsigned s = 777u;
    for (int i = 0; i < n; ++i) {
        Piece p{-0.08f + 1.16f * Rand(s), -0.05f + 1.1f * Rand(s)};
        p.vx = (Rand(s) - 0.5f) * 0.8f;
        p.vy = (Rand(s) - 0.5f) * 0.8f;
        p.size = m.mSizeMin + (m.mSizeMax - m.mSizeMin) * Rand(s);
        p.z = (Rand(s) - 0.5f) * 1.2f;
        p.life = 0.05f + 0.9f * Rand(s);
        p.ang = Rand(s) * 6.28f;
        p.tilt = Rand(s) * 3.0f;
        out.push_back(p);
    }
    return out;
}

// Writes the pieces into slots 0.. of the current state (every other slot dead) and a picture
// into the current atlas whose tiles differ in colour and alpha.
void Plant(const debris::DebrisSystem& d, int preset, const std::vector<Piece>& pieces) {
    const auto& m = debris::Material(preset);
    std::vector<float> s[4];
    for (auto& v : s) v.assign(debris::kPieces * 4, 0.0f);
    for (size_t i = 0; i < pieces.size() && i < static_cast<size_t>(debris::kPieces); ++i) {
        const Piece& p = pieces[i];
        const float vals[4][4] = {{p.x, p.y, p.vx, p.vy},
                                  {p.life, (m.mG >= 0.0f && m.mG < 0.5f) ? 0.08f : m.mG, p.ang, 0.5f},
                                  {p.size, 3.7f * static_cast<float>(i) + 1.0f, 0.0f, 1.0f},
                                  {p.z, 0.0f, p.tilt, 0.2f}};
        for (int k = 0; k < 4; ++k) std::copy(vals[k], vals[k] + 4, &s[k][i * 4]);
    }
    for (int k = 0; k < 4; ++k) {
        ffglex::Scoped2DTextureBinding bind(d.CurrentState(k).texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, debris::kPieces, 1, GL_RGBA, GL_FLOAT, s[k].data());
    }
    std::vector<unsigned char> atlas(static_cast<size_t>(debris::kAtlasWidth) * debris::kAtlasHeight * 4);
    for (int y = 0; y < debris::kAtlasHeight; ++y) {
        for (int x = 0; x < debris::kAtlasWidth; ++x) {
            unsigned char* o = &atlas[(static_cast<size_t>(y) * debris::kAtlasWidth + x) * 4];
            const int a = 140 + (x * 7 + y * 3) % 116;
            o[0] = static_cast<unsigned char>(a * ((x / 32) * 21 % 256) / 255);
            o[1] = static_cast<unsigned char>(a * ((y / 32) * 33 % 256) / 255);
            o[2] = static_cast<unsigned char>(a * ((x + y) % 256) / 255);
            o[3] = static_cast<unsigned char>(a);
        }
    }
    ffglex::Scoped2DTextureBinding bind(d.CurrentAtlas().texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, debris::kAtlasWidth, debris::kAtlasHeight, GL_RGBA,
                    GL_UNSIGNED_BYTE, atlas.data());
}

struct Scene {
    const char* label;
    int preset;    // debris material
    int fbW, fbH;  // host framebuffer
    int vp[4];     // host viewport inside it
    float scale;   // render scale
    std::vector<Piece> pieces;
    int frames;
};

// One instance, driven like a host with an RGBA8 framebuffer; Frame() returns the whole
// framebuffer as read back (exact multiples of 1/255).
struct Instance {
    std::unique_ptr<FXBase> fx;
    zeltest::TestTarget target, input;
    FFGLTexture inputRecord{};
    FFGLTexture* inputs[1] = {&inputRecord};
    FFGLProcessGL frame{};

    // texts: the debris programs to draw with (nullptr: the product's).
    bool Create(const Scene& s, const debris::DebrisProgramTexts* texts) {
        fx = std::make_unique<Gradient>(s.scale);
        if (texts) fx->Deliver().Debris().SetProgramTexts(*texts);
        const int w = s.vp[2], h = s.vp[3];
        std::vector<float> px(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const float dx = (x + 0.5f) / w - 0.5f, dy = (y + 0.5f) / h - 0.45f;
                const float a = dx * dx * 6.0f + dy * dy * 3.0f < 0.25f ? 1.0f : 0.0f;
                float* o = &px[(static_cast<size_t>(y) * w + x) * 4];
                o[0] = a * 0.8f;
                o[1] = a * 0.6f;
                o[2] = a * 0.5f;
                o[3] = a;
            }
        }
        bool ok = target.Create(s.fbW, s.fbH, GL_RGBA8) && input.Create(w, h, GL_RGBA8, px.data());
        inputRecord = {static_cast<FFUInt32>(w), static_cast<FFUInt32>(h), static_cast<FFUInt32>(w),
                       static_cast<FFUInt32>(h), input.texture};
        frame = {1, inputs, target.framebuffer};
        const FFGLViewport stored{static_cast<FFUInt32>(s.vp[0]), static_cast<FFUInt32>(s.vp[1]),
                                  static_cast<FFUInt32>(w), static_cast<FFUInt32>(h)};
        ok = ok && SetParam(*fx, "Material", debris::MaterialOption(s.preset)) &&
             SetParam(*fx, "Debris", 1.0f);
        return ok && fx->InitGL(&stored) == FF_SUCCESS;
    }
    // Frame f: pieces planted from frame 1 on (frame 0 makes the debris targets).
    bool Frame(const Scene& s, int f, std::vector<float>& out) {
        if (f > 0) Plant(fx->Deliver().Debris(), s.preset, s.pieces);
        target.Fill(0.1f, 0.2f, 0.3f, 0.4f);
        fx->SetTime(1.0 + f / 30.0);
        ffglex::ScopedFBOBinding fb(target.framebuffer);
        ffglex::ScopedViewport view(s.vp[0], s.vp[1], s.vp[2], s.vp[3]);
        const bool ok = fx->ProcessOpenGL(&frame) == FF_SUCCESS &&
                        fx->GetLastFrame().destination == FXBase::Destination::DebrisCapture;
        out = target.Read();
        return ok;
    }
    void Release() {
        if (fx) fx->DeInitGL();
        fx.reset();
        target.Release();
        input.Release();
    }
};

struct Comparison {
    int differing = 0;     // pixels where the two paths disagree
    float largest = 0.0f;  // their largest difference in a channel
    int firstX = -1, firstY = -1;
    int changed = 0;  // pixels of the last frame that differ from frame 0 (no pieces)
    std::vector<float> last, empty;
};

// Runs one instance through all frames of the scene.
std::vector<std::vector<float>> Render(const Scene& s, const debris::DebrisProgramTexts* texts) {
    std::vector<std::vector<float>> frames;
    Instance in;
    const bool created = in.Create(s, texts);
    EXPECT_TRUE(created) << s.label;
    for (int f = 0; f <= s.frames && created; ++f) {
        frames.emplace_back();
        EXPECT_TRUE(in.Frame(s, f, frames.back())) << s.label << " frame " << f;
    }
    in.Release();
    return frames;
}

// The reference instance (by default the all-pieces loop) runs its frames first, then the
// candidate (by default the product's binned drawing).
Comparison Compare(const Scene& s, const debris::DebrisProgramTexts& reference = AllPiecesBinning(),
                   const debris::DebrisProgramTexts* candidate = nullptr) {
    Comparison c;
    const auto ref = Render(s, &reference);
    const auto bin = Render(s, candidate);
    EXPECT_EQ(ref.size(), bin.size()) << s.label;
    for (size_t f = 0; f < ref.size() && f < bin.size(); ++f) {
        const auto& a = ref[f];
        const auto& b = bin[f];
        for (size_t i = 0; i < a.size(); i += 4) {
            if (std::equal(&a[i], &a[i] + 4, &b[i])) continue;
            for (int k = 0; k < 4; ++k) c.largest = std::max(c.largest, std::fabs(a[i + k] - b[i + k]));
            if (c.differing++ == 0) {
                c.firstX = static_cast<int>((i / 4) % s.fbW);
                c.firstY = static_cast<int>((i / 4) / s.fbW);
            }
        }
    }
    if (bin.empty()) return c;
    c.empty = bin.front();
    c.last = bin.back();
    for (size_t i = 0; i < c.last.size() && i < c.empty.size(); i += 4)
        if (!std::equal(&c.last[i], &c.last[i] + 4, &c.empty[i])) ++c.changed;
    return c;
}

void ExpectSameBytes(const Scene& s, const Comparison& c) {
    EXPECT_EQ(c.differing, 0) << s.label << ": binned and all-pieces drawing differ in " << c.differing
                              << " pixels, first at " << c.firstX << ", " << c.firstY << ", by up to "
                              << c.largest * 255.0f << "/255";
}

Scene Make(const char* label, int preset, int w, int h, std::vector<Piece> pieces, float scale = 1.0f) {
    return Scene{label, preset, w, h, {0, 0, w, h}, scale, std::move(pieces), 2};
}

}  // namespace

// 90 pieces of a falling, a rising and an emissive material spread over the
// frame and beyond its edges, at two sizes: identical bytes, and the pieces do show.
TEST(DebrisBinning, ThreeMaterialsGiveTheSameBytesAsTheAllPiecesLoop) {
    ZEL_REQUIRE_GL();
    const long live = ffglex::GLObjects::LiveCount();
    for (int preset : {kSolid, kGasFire, kSparks}) {
        for (auto [w, h] : {std::pair{160, 90}, std::pair{336, 200}}) {
            const std::string label = std::string(debris::Material(preset).name) + " " + std::to_string(w) +
                                      "x" + std::to_string(h);
            const Scene s = Make(label.c_str(), preset, w, h, Scatter(90, preset));
            const Comparison c = Compare(s);
            ExpectSameBytes(s, c);
            EXPECT_GT(c.changed, w * h / 100) << s.label << ": the planted pieces should show";
        }
    }
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), live);
}

// The other seven materials (each of the remaining shape models, Water and Viscous sharing one)
// give the same bytes too: the binning's reach follows every model's size, stretch and flutter.
TEST(DebrisBinning, EveryOtherMaterialGivesTheSameBytesAsTheAllPiecesLoop) {
    ZEL_REQUIRE_GL();
    const long live = ffglex::GLObjects::LiveCount();
    for (int preset = 0; preset < debris::kMaterialCount; ++preset) {
        if (preset == kSolid || preset == kGasFire || preset == kSparks) continue;
        const std::string label = std::string(debris::Material(preset).name) + " 160x90";
        const Scene s = Make(label.c_str(), preset, 160, 90, Scatter(90, preset));
        const Comparison c = Compare(s);
        ExpectSameBytes(s, c);
        EXPECT_GT(c.changed, 0) << s.label << ": the planted pieces should show";
    }
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), live);
}

// Hand-placed pieces over the still gradient, one scene per way tiling can go wrong.
TEST(DebrisBinning, TilingEdgeCasesGiveTheSameBytes) {
    ZEL_REQUIRE_GL();
    const long live = ffglex::GLObjects::LiveCount();
    // Centres on tile corners (tiles are 16 pixels: 160x96 has corners at multiples of 0.1 across
    // and 1/6 up), small enough that the piece's reach ends inside the neighbouring tiles.
    std::vector<Piece> corners;
    for (int k = 1; k < 6; ++k) {
        Piece p{0.1f * static_cast<float>(k), static_cast<float>(k % 5 + 1) / 6.0f};
        p.size = 0.01f + 0.008f * static_cast<float>(k);
        corners.push_back(p);
    }
    // Fast pieces: long streaks and motion blur across many tiles.
    std::vector<Piece> fast;
    for (int k = 0; k < 8; ++k) {
        Piece p{0.15f + 0.1f * static_cast<float>(k), 0.3f + 0.05f * static_cast<float>(k)};
        p.vx = (k % 2 ? 2.5f : -1.8f);
        p.vy = 1.2f - 0.3f * static_cast<float>(k);
        p.size = 0.02f;
        fast.push_back(p);
    }
    // Across the frame's edges and corners.
    const std::vector<Piece> edges = {{-0.04f, 0.5f}, {1.03f, 0.4f},    {0.5f, 1.04f},
                                      {0.5f, -0.02f}, {-0.03f, -0.03f}, {1.02f, 1.03f}};
    // A spread for the size and viewport cases.
    std::vector<Piece> spread = Scatter(40, kSolid);

    std::vector<Scene> scenes = {
        Make("pieces on tile corners, Solid", kSolid, 160, 96, corners),
        Make("pieces on tile corners, Sparks", kSparks, 160, 96, corners),
        Make("fast stretched Sparks", kSparks, 160, 96, fast),
        Make("fast blurred Solid", kSolid, 160, 96, fast),
        Make("fast Gas Fire", kGasFire, 160, 96, fast),
        Make("partly off the frame, Solid", kSolid, 160, 90, edges),
        Make("partly off the frame, Gas Fire", kGasFire, 160, 90, edges),
        Make("output smaller than a tile", kSolid, 7, 5, spread),
        Make("output one tile wide, tall", kSparks, 12, 200, Scatter(30, kSparks)),
        // 2200 pixels across need more than 128 tiles of 16: the tiles grow to 18.
        Make("output wider than the bin grid", kGasFire, 2200, 60, Scatter(60, kGasFire)),
        Make("render scale 0.5", kSolid, 170, 100, spread, 0.5f),
        Make("render scale 0.37, Sparks", kSparks, 150, 84, Scatter(60, kSparks), 0.37f),
    };
    Scene offset = Make("offset host viewport", kSolid, 200, 130, spread);
    offset.vp[0] = 13;
    offset.vp[1] = 27;
    offset.vp[2] = 170;
    offset.vp[3] = 94;
    scenes.push_back(offset);
    Scene offsetGas = Make("offset host viewport, Gas Fire", kGasFire, 180, 120, Scatter(70, kGasFire));
    offsetGas.vp[0] = 5;
    offsetGas.vp[1] = 9;
    offsetGas.vp[2] = 160;
    offsetGas.vp[3] = 90;
    scenes.push_back(offsetGas);
    for (const Scene& s : scenes) {
        const Comparison c = Compare(s);
        ExpectSameBytes(s, c);
        EXPECT_GT(c.changed, 0) << s.label << ": the planted pieces should show";
    }
    EXPECT_EQ(debris::DebrisSystem::TileSize(2200, 60), 18);
    EXPECT_EQ(debris::DebrisSystem::TileSize(1920, 1080), debris::kMinTile);
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), live);
}

// A piece lying on the floor casts its contact shadow along the floor strip further than its
// padded radius reaches: the shadow must darken pixels in tiles the piece's body cannot touch,
// with the same bytes as the all-pieces loop.
TEST(DebrisBinning, FloorShadowReachesTilesTheBodyDoesNot) {
    ZEL_REQUIRE_GL();
    const int W = 320, H = 180;
    Piece p{0.5f, 0.03f};
    p.size = 0.1f;
    p.z = 0.0f;
    p.tilt = 0.0f;
    const Scene s = Make("piece on the floor", kSolid, W, H, {p});
    const Comparison c = Compare(s);
    ExpectSameBytes(s, c);
    // Where the drawing pass put the piece: the state is only read here, after the frame.
    // Solid has neither stretch nor expansion nor flutter: ext = size x 1.7 + spd x dt x 1.5,
    // with a generous allowance for the speed one frame of gravity gives it.
    const float aspect = static_cast<float>(W) / H;
    const float ext = p.size * 1.7f + 0.05f;
    const float cx = p.x * aspect;
    int beyond = 0;
    const int T = debris::DebrisSystem::TileSize(W, H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const size_t i = (static_cast<size_t>(y) * W + x) * 4;
            if (c.last[i + 3] == c.empty[i + 3]) continue;
            // Nearest point of this pixel's tile to the piece, in frame heights.
            const float x0 = static_cast<float>(x / T * T) / H, x1 = static_cast<float>(x / T * T + T) / H;
            const float dx = std::max({x0 - cx, cx - x1, 0.0f});
            if (dx > ext) ++beyond;
        }
    }
    EXPECT_GT(beyond, 0) << "the shadow should reach tiles beyond the piece's radius";
}

// Gas's reach is cut from its coverage at its life (pieceReach) instead of the padded radius,
// which takes the full growth. Against the all-pieces loop whose drawing keeps the padded radius
// for gas too, the product must give the same bytes: pieces at every stage of life (young ones,
// whose reach is a third of the radius; the end-of-life blob; below life 0.3 the cap at the
// radius), slow and fast (the blur's squeeze), near and far, on the floor. A reach cut tighter
// than the derivation allows must show, or the comparison could not see a wrong bound.
TEST(DebrisBinning, GasReachDropsNothingThePaddedRadiusDraws) {
    ZEL_REQUIRE_GL();
    const long live = ffglex::GLObjects::LiveCount();
    static const std::string padded = WithGasCap("return ext;");
    static const std::string tight = WithGasCap("return min(ext, gasReach * 0.8);");
    ASSERT_FALSE(padded.empty()) << "the drawing text lost the line " << kGasCap;
    debris::DebrisProgramTexts reference = AllPiecesBinning();
    reference.drawing = padded.c_str();
    debris::DebrisProgramTexts tooTight = debris::DebrisProgramTexts::Product();
    tooTight.drawing = tight.c_str();

    std::vector<Piece> stages;
    const float lives[] = {1.0f, 0.97f, 0.8f, 0.6f, 0.5f, 0.45f, 0.32f, 0.28f, 0.2f, 0.12f, 0.06f, 0.03f};
    for (int k = 0; k < 12; ++k) {
        const float x = (static_cast<float>(k) + 0.5f) / 12.0f;
        Piece slow{x, 0.3f};
        Piece fast{x, 0.72f, k % 2 ? 1.3f : -0.9f, -0.7f};
        slow.size = fast.size = 0.045f;  // "Gas Fire"'s largest
        slow.life = fast.life = lives[k];
        slow.z = k % 2 ? -0.45f : 0.5f;
        fast.z = -slow.z;
        stages.push_back(slow);
        stages.push_back(fast);
    }
    for (float life : {0.9f, 0.25f}) {
        Piece floor{life > 0.5f ? 0.3f : 0.7f, 0.035f};
        floor.size = 0.03f;
        floor.life = life;
        stages.push_back(floor);
    }
    const std::vector<Scene> scenes = {
        Make("Gas Fire at every stage of life", kGasFire, 320, 180, stages),
        Make("Gas Fire scattered", kGasFire, 336, 200, Scatter(90, kGasFire)),
    };
    for (const Scene& s : scenes) {
        const Comparison c = Compare(s, reference);
        ExpectSameBytes(s, c);
        EXPECT_GT(c.changed, s.fbW * s.fbH / 10) << s.label << ": the planted pieces should show";
    }
    const Comparison cut = Compare(scenes.front(), reference, &tooTight);
    EXPECT_GT(cut.differing, 0)
        << "a reach of 0.8 of the derived one should drop coverage the padded radius draws";
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), live);
}

// The binning text, the plain pass and the drawing text (on its tile vertex stage, for every shape
// model) compile and expose what the debris driver sets.
TEST(DebrisBinning, BinnedTextsCompileWithTheDriversUniforms) {
    ZEL_REQUIRE_GL();
    const long live = ffglex::GLObjects::LiveCount();
    struct Contract {
        const char* label;
        const char* vertex;
        std::string text;
        std::vector<const char*> names;
    };
    const std::vector<const char*> drawing = {"fxTex",    "atlasTex", "s0Tex",     "s1Tex",
                                              "s2Tex",    "s3Tex",    "binTex",    "viewOrigin",
                                              "viewSize", "tileSize", "tileCount", "listed"};
    std::vector<Contract> contracts = {
        {"binning",
         debris::glsl::PassVS(),
         debris::glsl::BinningFS(),
         {"s0Tex", "s1Tex", "s2Tex", "s3Tex", "lastDt", "aspect", "mStretch", "mExpand", "mFlutA", "mFlutW",
          "mQuant", "shapeModel", "tileUV", "pixelUV"}},
        {"plain",
         debris::glsl::TileVS(),
         debris::glsl::PlainFS(),
         {"fxTex", "binTex", "viewOrigin", "viewSize", "tileSize", "tileCount", "listed"}},
    };
    for (int shape = 0; shape < debris::kShapeCount; ++shape) {
        const auto model = static_cast<debris::Shape>(shape);
        contracts.push_back({"drawing", debris::glsl::TileVS(),
                             debris::glsl::DrawingVariant(debris::glsl::DrawingFS(), model), drawing});
    }
    for (const Contract& c : contracts) {
        ffglex::FFGLShader probe;
        ASSERT_TRUE(probe.Compile(c.vertex, c.text)) << c.label << ": " << probe.LastError();
        for (const char* name : c.names)
            EXPECT_GE(probe.FindUniform(name), 0) << c.label << " lacks the active uniform " << name;
        EXPECT_LT(probe.FindUniform("mShape"), 0) << c.label << ": the shape model is a constant";
        probe.FreeGLResources();
    }
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), live);
}

// A material of another shape model compiles that model's drawing program at its first frame and
// nothing else; switching back compiles nothing (each program is kept until GL
// de-initialisation); steady frames create no GL object; everything goes at DeInitGL.
// (Without background compilation: with it, GL initialisation starts every shape's program.)
TEST(DebrisBinning, ANewShapeModelCompilesItsProgramOnceAndSteadyFramesCreateNothing) {
    ZEL_REQUIRE_GL();
    struct NoBackgroundCompile {
        NoBackgroundCompile() { ffglex::ParallelCompile::ForceOff(true); }
        ~NoBackgroundCompile() { ffglex::ParallelCompile::ForceOff(false); }
    } noBackground;
    const long live = ffglex::GLObjects::LiveCount();
    Scene s = Make("switch", kSolid, 64, 36, Scatter(20, kSolid));
    Instance in;
    ASSERT_TRUE(in.Create(s, nullptr));
    std::vector<float> px;
    int f = 0;
    for (; f < 2; ++f) ASSERT_TRUE(in.Frame(s, f, px));
    EXPECT_EQ(in.fx->Deliver().Debris().DrawingProgramsCompiled(), 1);
    const long steady = ffglex::GLObjects::CreatedCount();
    for (int k = 0; k < 2; ++k) ASSERT_TRUE(in.Frame(s, f++, px));
    EXPECT_EQ(ffglex::GLObjects::CreatedCount(), steady) << "steady frames created GL objects";

    // A material of another shape model compiles that model's program at its first frame, once.
    for (auto [preset, compiles] : {std::pair{kSparks, 1}, std::pair{kSolid, 0}, std::pair{kSparks, 0}}) {
        const long created = ffglex::GLObjects::CreatedCount();
        ASSERT_TRUE(SetParam(*in.fx, "Material", debris::MaterialOption(preset)));
        for (int k = 0; k < 2; ++k) ASSERT_TRUE(in.Frame(s, f++, px));
        EXPECT_EQ(in.fx->Deliver().Debris().LastMaterial(), preset);
        EXPECT_TRUE(in.fx->Deliver().Debris().ProgramsReady());
        EXPECT_EQ(ffglex::GLObjects::CreatedCount() - created, 3 * compiles)
            << debris::Material(preset).name << " at frame " << f
            << ": a compile is a program and its two shaders";
    }
    EXPECT_EQ(in.fx->Deliver().Debris().DrawingProgramsCompiled(), 2);
    in.Release();
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), live);
}

// The ring effect's picture as a host receives it: frames rendered through plugMain by the host
// library into the host's framebuffer and read back as 8-bit premultiplied RGBA.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/driver/RenderSession.h"
#include "host/media/InputSource.h"
#include "tests/support/GLTestContext.h"

namespace {

constexpr int kW = 96, kH = 54;

class RingFrames : public ::testing::Test {
protected:
    void SetUp() override {
        // Host time drives the instance clock, so frames are a function of frame / fps. The switch
        // is read once per process, at its first frame; ctest runs each test in its own process.
        setenv("FX_DEMO_CLOCK", "", 1);
        ZEL_REQUIRE_GL();
        ASSERT_TRUE(session_.Open(ZEL_PLUGIN_PATH)) << session_.Error();
    }
    void TearDown() override { session_.Close(); }

    void Set(const std::string& name, float value) {
        const auto& params = session_.Parameters();
        for (FFUInt32 i = 0; i < params.size(); ++i) {
            if (params[i].name == name) {
                zelhost::ResolvedValue v;
                v.value = value;
                ASSERT_TRUE(session_.SetValue(i, v)) << name;
                return;
            }
        }
        FAIL() << "no parameter " << name;
    }

    void Start() {
        zelhost::SessionOptions o;
        o.width = kW;
        o.height = kH;
        o.fps = 30.0;
        o.useCurrentContext = true;
        ASSERT_TRUE(session_.Start(o)) << session_.Error();
    }

    zelhost::Image Frame(int frame, const zelhost::Image& input) {
        zelhost::Image out;
        EXPECT_TRUE(session_.RenderFrame(frame, &input, out)) << session_.Error();
        return out;
    }

    static zelhost::Image Filled(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        zelhost::Image img(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                std::uint8_t* p = img.At(x, y);
                p[0] = r, p[1] = g, p[2] = b, p[3] = a;
            }
        return img;
    }

    // Footage without an alpha key: opaque black with a white disc (the performer) of radius
    // `radius` (fraction of the height) at the centre, anti-aliased over one pixel.
    static zelhost::Image DiscOnBlack(double radius) {
        zelhost::Image img(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double d = std::hypot(x + 0.5 - kW / 2.0, y + 0.5 - kH / 2.0) - radius * kH;
                const auto v = static_cast<std::uint8_t>(std::lround(255.0 * std::clamp(0.5 - d, 0.0, 1.0)));
                std::uint8_t* p = img.At(x, y);
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            }
        return img;
    }

    zelhost::RenderSession session_;
};

// Mean alpha (0..1) over the pixels whose distance from the picture centre, in units of the
// picture height, lies in [r0, r1).
double MeanAlphaInRing(const zelhost::Image& img, double r0, double r1) {
    double sum = 0.0;
    int n = 0;
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            const double dx = (x + 0.5 - img.width / 2.0) / img.height;
            const double dy = (y + 0.5 - img.height / 2.0) / img.height;
            const double r = std::hypot(dx, dy);
            if (r >= r0 && r < r1) {
                sum += img.At(x, y)[3] / 255.0;
                ++n;
            }
        }
    }
    return n ? sum / n : 0.0;
}

}  // namespace

// Transparent input: nothing of the performer, only the halo. It is centred (the alpha-weighted
// centroid sits at the picture centre), fills the disc of radius 0.33 of the height and fades past
// it: by 1.325 radii the band factor is down to exp(-1), and three radii out nothing is left.
TEST_F(RingFrames, HaloOnATransparentInputIsCentredAndFadesPastTheRadius) {
    Start();
    const zelhost::Image transparent = Filled(0, 0, 0, 0);
    zelhost::Image out;
    for (int f = 0; f < 3; ++f) out = Frame(f, transparent);

    double sx = 0.0, sy = 0.0, sa = 0.0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double a = out.At(x, y)[3] / 255.0;
            sx += a * (x + 0.5);
            sy += a * (y + 0.5);
            sa += a;
        }
    ASSERT_GT(sa, 0.0) << "no halo drawn";
    EXPECT_NEAR(sx / sa, kW / 2.0, 2.0);
    EXPECT_NEAR(sy / sa, kH / 2.0, 2.0);

    const double radius = 0.33;
    const double inside = MeanAlphaInRing(out, 0.2 * radius, 0.9 * radius);
    const double band = MeanAlphaInRing(out, 1.25 * radius, 1.40 * radius);
    const double far = MeanAlphaInRing(out, 2.5 * radius, 10.0);
    EXPECT_GT(inside, 0.3);
    EXPECT_LT(band, 0.75 * inside);  // coverage saturates inside, so only an upper bound holds
    EXPECT_GT(band, 0.02);           // ... but at exp(-1) of the band the halo is still there
    EXPECT_LT(far, 0.01);

    // The exact centre is drawn like any other pixel: the angle there is 0, nothing is NaN
    // (a NaN would have been turned into transparent black by the final guard).
    EXPECT_GT(out.At(kW / 2, kH / 2)[3] + out.At(kW / 2 - 1, kH / 2 - 1)[3], 0);
}

// An opaque input covers the halo completely: at "Mix" 1 with the default mask options the
// output is the input at 12 % of its brightness, with no contour (the soft mask is 1 everywhere).
TEST_F(RingFrames, OpaqueInputShowsAsTheDarkenedBodyOnly) {
    Start();
    const zelhost::Image opaque = Filled(200, 150, 100, 255);
    zelhost::Image out;
    for (int f = 0; f < 4; ++f) out = Frame(f, opaque);
    // Away from the border, where the blurred field may dip below 1.
    for (int y = 6; y < kH - 6; ++y) {
        for (int x = 6; x < kW - 6; ++x) {
            const std::uint8_t* p = out.At(x, y);
            ASSERT_NEAR(p[0], 200 * 0.12, 1.5) << x << "," << y;
            ASSERT_NEAR(p[1], 150 * 0.12, 1.5) << x << "," << y;
            ASSERT_NEAR(p[2], 100 * 0.12, 1.5) << x << "," << y;
            ASSERT_EQ(p[3], 255) << x << "," << y;
        }
    }
}

// "Speed" scales the effect's clock: at 0 the pattern and its pulse stand still while host time
// runs on; at the default the picture changes from frame to frame.
TEST_F(RingFrames, SpeedZeroFreezesThePicture) {
    struct Case {
        float speed;
        bool frozen;
    };
    for (const Case c : {Case{0.0f, true}, Case{0.6f, false}}) {
        SCOPED_TRACE(c.speed);
        session_.Close();
        ASSERT_TRUE(session_.Open(ZEL_PLUGIN_PATH)) << session_.Error();
        Set("Speed", c.speed);
        Start();
        const zelhost::Image transparent = Filled(0, 0, 0, 0);
        for (int f = 0; f < 3; ++f) Frame(f, transparent);
        const zelhost::Image a = Frame(3, transparent);
        const zelhost::Image b = Frame(20, transparent);  // two thirds of a second later
        int differing = 0;
        for (std::size_t i = 0; i < a.rgba.size(); ++i) differing += a.rgba[i] != b.rgba[i];
        if (c.frozen) {
            EXPECT_EQ(differing, 0);
        } else {
            EXPECT_GT(differing, static_cast<int>(a.rgba.size() / 20));
        }
    }
}

// A host may send an option value between labels; it is stored as sent. "Mask_Source" 1.6 is
// still "Luma Key" (the last label), not a mask mode the option has no label for: the picture is
// the one "Luma Key" gives.
TEST_F(RingFrames, MaskSourceBetweenLabelsActsAsItsLastLabel) {
    const zelhost::Image input = DiscOnBlack(0.15);
    std::vector<zelhost::Image> last;
    for (const float source : {1.0f, 1.6f}) {
        session_.Close();
        ASSERT_TRUE(session_.Open(ZEL_PLUGIN_PATH)) << session_.Error();
        Set("Mask_Source", source);
        Start();
        zelhost::Image out;
        for (int f = 0; f < 4; ++f) out = Frame(f, input);
        last.push_back(out);
    }
    int differing = 0;
    for (std::size_t i = 0; i < last[0].rgba.size(); ++i) differing += last[0].rgba[i] != last[1].rgba[i];
    EXPECT_EQ(differing, 0) << "Mask_Source 1.6 does not draw what Luma Key draws";
}

// Footage without an alpha key, keyed by luma: the figure on opaque black is the dark body, the
// halo shows around it where the key says backdrop, and the backdrop beyond the halo comes out
// transparent, as an alpha key would have left it. With the input's own alpha as the silhouette
// (opaque everywhere) the halo was covered and the frame was opaque black.
TEST_F(RingFrames, LumaKeyedFigureOnOpaqueBlackShowsTheHaloAroundIt) {
    Set("Mask_Source", 1.0f);  // "Luma Key"
    Start();
    const double figure = 0.15;  // radius of the disc; the halo's is 0.33
    const zelhost::Image input = DiscOnBlack(figure);
    zelhost::Image out;
    for (int f = 0; f < 4; ++f) out = Frame(f, input);

    // The body: the input at 12 % of its brightness, opaque (the contour lies at its edge).
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (std::hypot(x + 0.5 - kW / 2.0, y + 0.5 - kH / 2.0) > 0.5 * figure * kH) continue;
            const std::uint8_t* p = out.At(x, y);
            ASSERT_NEAR(p[0], 255 * 0.12, 1.5) << x << "," << y;
            ASSERT_EQ(p[3], 255) << x << "," << y;
        }
    // Around it the halo, not the black backdrop at 12 %: covered and coloured.
    const double halo = MeanAlphaInRing(out, 1.5 * figure, 0.3);
    EXPECT_GT(halo, 0.3);
    double red = 0.0;
    int n = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double r = std::hypot(x + 0.5 - kW / 2.0, y + 0.5 - kH / 2.0) / kH;
            if (r >= 1.5 * figure && r < 0.3) red += out.At(x, y)[0], ++n;
        }
    EXPECT_GT(red / n, 40.0) << "the halo's filaments, not the black backdrop";
    // Far out, only the backdrop: transparent.
    EXPECT_LT(MeanAlphaInRing(out, 0.85, 10.0), 0.01);
}

// A faint keyed performer (alpha 0.08) stands for a few frames and leaves. "Edge_Smooth" fades
// its alpha over the following frames; under "Luma Key" any alpha at all with a bright straight
// colour keys as the person, so a fade stuck one 8-bit step above 0 left a permanent cyan-rimmed
// ghost. Once the fade has run out the frame is the one an instance that never saw the performer
// draws.
TEST_F(RingFrames, ALumaKeyedPerformerWhoLeftLeavesNoGhost) {
    const zelhost::Image transparent = Filled(0, 0, 0, 0);
    zelhost::Image faint = DiscOnBlack(0.15);
    for (std::size_t i = 0; i < faint.rgba.size(); i += 4) {
        const int a = faint.rgba[i] * 20 / 255;  // white disc at alpha 20/255, premultiplied
        faint.rgba[i] = faint.rgba[i + 1] = faint.rgba[i + 2] = faint.rgba[i + 3] =
            static_cast<std::uint8_t>(a);
    }
    constexpr int kLast = 40;
    std::vector<zelhost::Image> last;
    for (const bool performer : {true, false}) {
        session_.Close();
        ASSERT_TRUE(session_.Open(ZEL_PLUGIN_PATH)) << session_.Error();
        Set("Mask_Source", 1.0f);  // "Luma Key"
        Set("Inertia", 0.0f);      // the body's motion must not displace the picture
        Start();
        zelhost::Image out;
        for (int f = 0; f <= kLast; ++f) out = Frame(f, performer && f < 6 ? faint : transparent);
        last.push_back(out);
    }
    int worst = 0;
    for (std::size_t i = 0; i < last[0].rgba.size(); ++i)
        worst = std::max(worst, std::abs(last[0].rgba[i] - last[1].rgba[i]));
    EXPECT_LE(worst, 1) << "frame " << kLast << " still shows where the performer stood";
}

// "Studio_3D" over the synthetic performer, where the legs part (frames 26 to 29 at 30 fps): the
// relief's tube along the silhouette takes the colour of the input a little inside the body
// where the effect itself is faint. At an alpha of a few 255ths the input's straight colour is
// rounding noise, pure blue among others, and the tube painted it as single bright-blue pixels.
// The rule tested: no pixel is bluer (its blue over the larger of its red and green) than every
// one of its eight neighbours by more than 96/255. Nothing the scene draws is that blue on its own:
// the halo's ramp, the contour, the performer's colours, the tube's grey and its white highlight.
// (The tube's tint may still switch, at the effect's alpha 0.25, between the effect's colour and
// the performer's shirt, which makes red single pixels: that is the formula, not noise.)
TEST(StudioRelief, TheTubeTakesNoColourFromRoundingNoise) {
    setenv("FX_DEMO_CLOCK", "", 1);
    ZEL_REQUIRE_GL();
    constexpr int W = 640, H = 360;
    zelhost::RenderSession session;
    ASSERT_TRUE(session.Open(ZEL_PLUGIN_PATH)) << session.Error();
    const auto& params = session.Parameters();
    for (FFUInt32 i = 0; i < params.size(); ++i) {
        if (params[i].name != "Studio_3D") continue;
        zelhost::ResolvedValue v;
        v.value = 0.8f;
        ASSERT_TRUE(session.SetValue(i, v));
    }
    zelhost::SessionOptions o;
    o.width = W;
    o.height = H;
    o.fps = 30.0;
    o.useCurrentContext = true;
    ASSERT_TRUE(session.Start(o)) << session.Error();
    const auto performer = zelhost::MakeSyntheticSource(W, H);
    auto blueness = [](const std::uint8_t* p) { return int(p[2]) - std::max<int>(p[0], p[1]); };
    int specks = 0;
    std::string error;
    for (int f = 0; f < 30; ++f) {
        zelhost::Image input, out;
        ASSERT_TRUE(performer->Frame(f, zelhost::RenderSession::HostTime(f, o.fps), input, error)) << error;
        ASSERT_TRUE(session.RenderFrame(f, &input, out)) << session.Error();
        if (f < 26) continue;
        for (int y = 1; y < H - 1; ++y)
            for (int x = 1; x < W - 1; ++x) {
                int around = -255;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (dx || dy) around = std::max(around, blueness(out.At(x + dx, y + dy)));
                const std::uint8_t* p = out.At(x, y);
                if (blueness(p) > around + 96) {
                    ++specks;
                    ADD_FAILURE() << "frame " << f << ", pixel (" << x << ", " << y << "): " << int(p[0])
                                  << " " << int(p[1]) << " " << int(p[2]) << " among pixels at most "
                                  << around << " bluer than red and green";
                }
            }
    }
    EXPECT_EQ(specks, 0);
    session.Close();
}

// Debris as a host sees it: the built plug-in driven through plugMain by the host library, with
// "Material" and "Debris" set by name the way a host panel sets them, pictures read back.
#include <cstdlib>
#include <string>

#include "host/driver/RenderSession.h"
#include "host/media/SyntheticPerformer.h"
#include "tests/support/GLTestContext.h"

namespace {

constexpr int kW = 96, kH = 54;

class DebrisPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("FX_DEMO_CLOCK", "", 1);  // frames are a function of frame / fps
        ZEL_REQUIRE_GL();
    }

    // One session from open to close; `material` by label, as a host panel picks it.
    void Render(const char* material, float amount, bool moving, int frames, zelhost::Image& last) {
        zelhost::RenderSession s;
        ASSERT_TRUE(s.Open(ZEL_PLUGIN_PATH)) << s.Error();
        Set(s, "Material", material);
        Set(s, "Debris", std::to_string(amount));
        zelhost::SessionOptions o;
        o.width = kW;
        o.height = kH;
        o.fps = 30.0;
        o.useCurrentContext = true;
        ASSERT_TRUE(s.Start(o)) << s.Error();
        zelhost::Image input(kW, kH);
        for (int f = 0; f < frames; ++f) {
            zelhost::RenderSyntheticPerformer(moving ? 2.0 + f / 30.0 : 2.0, input);
            ASSERT_TRUE(s.RenderFrame(f, &input, last)) << material << " frame " << f << ": " << s.Error();
        }
        s.Close();
    }

    static void Set(zelhost::RenderSession& s, const std::string& name, const std::string& text) {
        const auto& params = s.Parameters();
        for (FFUInt32 i = 0; i < params.size(); ++i) {
            if (params[i].name != name) continue;
            zelhost::ResolvedValue v;
            std::string error;
            ASSERT_TRUE(zelhost::ResolveParameterValue(params[i], text, v, error)) << error;
            ASSERT_TRUE(s.SetValue(i, v)) << name;
            return;
        }
        FAIL() << "no parameter " << name;
    }

    static int DifferingPixels(const zelhost::Image& a, const zelhost::Image& b, int tolerance) {
        int n = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 4; ++c)
                    if (std::abs(a.At(x, y)[c] - b.At(x, y)[c]) > tolerance) {
                        ++n;
                        break;
                    }
        return n;
    }
};

}  // namespace

// A performer standing still tears nothing off: with debris on, the picture is the one without
// debris (the capture and the drawing pass carry it through unchanged).
TEST_F(DebrisPlugin, StillPerformerLooksTheSameWithDebrisOn) {
    zelhost::Image off, on, autoOn;
    Render("None", 1.0f, false, 4, off);
    Render("Gas Fire", 1.0f, false, 4, on);
    Render("Auto", 1.0f, false, 4, autoOn);
    EXPECT_EQ(DifferingPixels(off, on, 1), 0);
    EXPECT_EQ(DifferingPixels(off, autoOn, 1), 0);
}

// A moving performer: pieces break off and show; "Auto" is "Gas Fire" for this effect, frame for
// frame.
TEST_F(DebrisPlugin, MovingPerformerShedsPiecesAndAutoIsGasFire) {
    zelhost::Image off, gas, autoOn;
    const int frames = 24;
    Render("None", 1.0f, true, frames, off);
    Render("Gas Fire", 1.0f, true, frames, gas);
    Render("Auto", 1.0f, true, frames, autoOn);
    EXPECT_GT(DifferingPixels(off, gas, 8), 20) << "no pieces to be seen";
    EXPECT_EQ(DifferingPixels(gas, autoOn, 0), 0) << "\"Auto\" differs from \"Gas Fire\"";
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_LE(gas.At(x, y)[c], gas.At(x, y)[3]) << "not premultiplied at " << x << ", " << y;
}

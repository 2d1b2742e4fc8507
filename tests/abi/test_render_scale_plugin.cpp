// "Render_Scale" through plugMain: the built plug-in, driven by the host library, renders the
// ring effect at every option. A scaled picture must still cover the whole output, edge to edge,
// and look like the full-size one; only the main pass's resolution differs.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/driver/RenderSession.h"
#include "tests/support/GLTestContext.h"

namespace {

// Flat, so the plug-in's field passes (480 wide, as high as the aspect makes them) stay cheap
// on a software renderer.
constexpr int kW = 480, kH = 40;

// An opaque input with a horizontal and a vertical ramp: the effect shows it (darkened inside
// the performer, under the halo elsewhere), so every edge of the output has picture.
zelhost::Image RampInput() {
    zelhost::Image img(kW, kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            std::uint8_t* p = img.At(x, y);
            p[0] = static_cast<std::uint8_t>(40 + 200 * x / (kW - 1));
            p[1] = static_cast<std::uint8_t>(40 + 200 * y / (kH - 1));
            p[2] = 128;
            p[3] = 255;
        }
    }
    return img;
}

struct Edges {
    double top = 0, bottom = 0, left = 0, right = 0;  // mean of r+g+b+a over the outermost line
};
Edges EdgeMeans(const zelhost::Image& img) {
    auto sum = [](const std::uint8_t* p) { return (p[0] + p[1] + p[2] + p[3]) / 255.0; };
    Edges e;
    for (int x = 0; x < img.width; ++x) {
        e.top += sum(img.At(x, 0)) / img.width;
        e.bottom += sum(img.At(x, img.height - 1)) / img.width;
    }
    for (int y = 0; y < img.height; ++y) {
        e.left += sum(img.At(0, y)) / img.height;
        e.right += sum(img.At(img.width - 1, y)) / img.height;
    }
    return e;
}

double MeanAbsDifference(const zelhost::Image& a, const zelhost::Image& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) d += std::abs(a.rgba[i] - b.rgba[i]) / 255.0;
    return d / static_cast<double>(a.rgba.size());
}

// Renders a few frames with "Render_Scale" at `option` and returns the last.
zelhost::Image Render(float option) {
    zelhost::RenderSession session;
    EXPECT_TRUE(session.Open(ZEL_PLUGIN_PATH)) << session.Error();
    const auto& params = session.Parameters();
    bool found = false;
    for (FFUInt32 i = 0; i < params.size(); ++i) {
        if (params[i].name != "Render_Scale") continue;
        found = true;
        EXPECT_EQ(params[i].elements.size(), 4u);
        zelhost::ResolvedValue v;
        v.value = option;
        EXPECT_TRUE(session.SetValue(i, v));
    }
    EXPECT_TRUE(found) << "no Render_Scale parameter";
    zelhost::SessionOptions o;
    o.width = kW;
    o.height = kH;
    o.useCurrentContext = true;
    EXPECT_TRUE(session.Start(o)) << session.Error();
    const zelhost::Image input = RampInput();
    zelhost::Image out;
    for (int f = 0; f < 3; ++f) EXPECT_TRUE(session.RenderFrame(f, &input, out)) << session.Error();
    session.Close();
    return out;
}

TEST(RenderScalePlugin, EveryOptionCoversTheWholeOutput) {
    setenv("FX_DEMO_CLOCK", "", 1);
    ZEL_REQUIRE_GL();
    const zelhost::Image full = Render(1.0f);
    ASSERT_EQ(full.width, kW);
    const Edges fullEdges = EdgeMeans(full);
    for (double e : {fullEdges.top, fullEdges.bottom, fullEdges.left, fullEdges.right})
        ASSERT_GT(e, 1.0) << "the full-size picture has content on every edge";

    struct Case {
        const char* label;
        float option;
    } const cases[] = {{"Auto", 0.0f}, {"75%", 2.0f}, {"50%", 3.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const zelhost::Image img = Render(c.option);
        ASSERT_EQ(img.width, kW);
        ASSERT_EQ(img.height, kH);
        // A border, an offset or a picture in one corner would leave an edge dark or shifted.
        const Edges e = EdgeMeans(img);
        EXPECT_NEAR(e.top, fullEdges.top, 0.1);
        EXPECT_NEAR(e.bottom, fullEdges.bottom, 0.1);
        EXPECT_NEAR(e.left, fullEdges.left, 0.1);
        EXPECT_NEAR(e.right, fullEdges.right, 0.1);
        if (c.option == 0.0f) {
            EXPECT_EQ(MeanAbsDifference(img, full), 0.0) << "Auto at this size is full size";
        } else {
            EXPECT_LT(MeanAbsDifference(img, full), 0.03) << "softer filaments, the same picture";
        }
    }
    ZEL_EXPECT_NO_GL_ERROR("render scale through plugMain");
}

}  // namespace

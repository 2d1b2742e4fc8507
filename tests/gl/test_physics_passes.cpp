// Body physics over a sequence of real mask fields (a disc drawn into the input, run through the
// downsample and blur passes), and the inertia low-pass against the wrapper's per-pixel sum.
#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/stages/FieldStage.h"
#include "framework/stages/PhysicsStage.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/PassHarness.h"

using zeltest::MakeImage;
using zeltest::PassRunner;
using zeltest::ReadTarget;
using zeltest::TestTarget;

namespace {

constexpr int kFW = 480, kFH = 270;  // the field of a 16:9 picture
constexpr int kPad = framework::PhysicsStage::kSignalPad;

class BodyPhysics : public ::testing::Test {
protected:
    void SetUp() override {
        ZEL_REQUIRE_GL();
        live_ = ffglex::GLObjects::LiveCount();
        ASSERT_TRUE(rig_.Create({kFW, kFH}));
        ASSERT_TRUE(field_.Init()) << "the field stage's programs compile";
        ASSERT_TRUE(field_.Allocate({kFW, kFH}));
        ASSERT_TRUE(signal_.Compile(framework::PhysicsStage::SignalText().c_str())) << signal_.Error();
        ASSERT_TRUE(phys_.Compile(framework::PhysicsStage::PhysicsText().c_str())) << phys_.Error();
        ASSERT_TRUE(input_.Create(kFW, kFH, GL_RGBA32F));
        ASSERT_TRUE(signalField_.Create(kFW + 2 * kPad, kFH + 2 * kPad, GL_RGBA32F));
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(phys[k].Create(kFW, kFH, GL_RGBA16F));
            ASSERT_TRUE(physV[k].Create(kFW, kFH, GL_RGBA16F));
            ASSERT_TRUE(both_[k].Create(phys[k], physV[k]));
            phys[k].Fill(0, 0, 0, 0);  // both physics pairs are cleared when allocated
            physV[k].Fill(0, 0, 0, 0);
        }
    }
    void TearDown() override {
        field_.Release();
        rig_.Release();
        signal_.Release();
        phys_.Release();
        input_.Release();
        signalField_.Release();
        for (int k = 0; k < 2; ++k) {
            both_[k].Release();
            phys[k].Release();
            physV[k].Release();
        }
        EXPECT_EQ(ffglex::GLObjects::LiveCount(), live_);
        ZEL_EXPECT_NO_GL_ERROR("physics passes");
    }

    // An opaque disc, round on screen, radius r (fraction of the height), centre (cx, cy) in uv,
    // anti-aliased over one input pixel; the field stage's blurred mask of it (before the temporal
    // stabiliser) is left in field_.RawField().
    void Field(float cx, float cy, float r = 0.15f) {
        auto px = MakeImage(kFW, kFH, [&](int x, int y, float* o) {
            const float dx = ((x + 0.5f) / kFW - cx) * kFW, dy = ((y + 0.5f) / kFH - cy) * kFH;
            const float a = std::clamp(0.5f + r * kFH - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            o[0] = 0.7f * a;
            o[1] = 0.6f * a;
            o[2] = 0.5f * a;
            o[3] = a;
        });
        input_.Upload(px.data());
        rig_.Frame().workingInput = input_.texture;
        rig_.Run([&](const framework::FrameContext& fc) {
            field_.Downsample(fc);
            field_.Blur(fc);
        });
    }

    // The signal, then both halves of the state in one pass, then the flip; counts warm-up like
    // the frame driver.
    void Step(float dt, float inertia) {
        const float warm = warmCountdown_ <= 0 ? 1.0f : 0.0f;
        signal_.Run(signalField_, {{"fieldTex", field_.RawField().texture}, {"physVTex", physV[index].texture}},
                    {PassRunner::V2("fieldTexel", 1.0f / kFW, 1.0f / kFH), PassRunner::F("signalPad", kPad)});
        phys_.Run(both_[1 - index].View(),
                  {{"fieldTex", field_.RawField().texture},
                   {"physTex", phys[index].texture},
                   {"physVTex", physV[index].texture},
                   {"signalTex", signalField_.texture}},
                  {PassRunner::V2("fieldTexel", 1.0f / kFW, 1.0f / kFH), PassRunner::F("signalPad", kPad),
                   PassRunner::F("dt", dt), PassRunner::F("warm", warm), PassRunner::F("inertia", inertia)});
        index = 1 - index;
        if (warmCountdown_ > 0) --warmCountdown_;
    }

    long live_ = 0;
    int warmCountdown_ = 2;
    fx::EffectOptions options_;  // no motion group: the mask downsample alone
    framework::FieldStage field_{options_};
    zeltest::StageRig rig_;
    PassRunner signal_, phys_;
    TestTarget input_, signalField_;
    framework::DualTarget both_[2];  // phys[k] and physV[k], written by one pass

public:
    TestTarget phys[2], physV[2];
    int index = 0;
};

struct BodyStats {
    float vx = 0, vy = 0;  // mean body velocity over the soft mask's edge band
    float maxSpeed = 0;    // over the whole field
    float dx = 0, dy = 0;  // mean displacement over the body
    float maxAbsD = 0;     // over the whole field
};

BodyStats Measure(const std::vector<float>& p, const std::vector<float>& f) {
    BodyStats s;
    double wv = 0, wd = 0;
    for (int i = 0; i < kFW * kFH; ++i) {
        const float* q = &p[i * 4];
        const float g = f[i * 4 + 1];
        s.maxSpeed = std::max(s.maxSpeed, std::hypot(q[0], q[1]));
        s.maxAbsD = std::max({s.maxAbsD, std::fabs(q[2]), std::fabs(q[3])});
        if (g > 0.2f && g < 0.8f) {
            s.vx += q[0];
            s.vy += q[1];
            wv += 1;
        }
        if (g > 0.5f) {
            s.dx += q[2];
            s.dy += q[3];
            wd += 1;
        }
    }
    if (wv > 0) s.vx /= wv, s.vy /= wv;
    if (wd > 0) s.dx /= wd, s.dy /= wd;
    return s;
}

// Velocity at the point where the disc's soft mask crosses 0.5 on its leading side, walking
// from the centre along the motion direction (dirX, dirY are -1, 0 or 1).
const float* LeadingEdge(const std::vector<float>& physPx, const std::vector<float>& fieldPx, float cx,
                         float cy, int dirX, int dirY) {
    int x = int(cx * kFW), y = int(cy * kFH);
    while (x > 0 && x < kFW - 1 && y > 0 && y < kFH - 1 && fieldPx[(y * kFW + x) * 4 + 1] > 0.5f) {
        x += dirX;
        y += dirY;
    }
    return &physPx[(y * kFW + x) * 4];
}

struct MoveCase {
    const char* what;
    float vx, vy;  // true body velocity, uv per second
    float inertia;
};

TEST_F(BodyPhysics, MovingDiscIsMeasuredAndDrivesTheSpringWithLagAndOvershoot) {
    const MoveCase cases[] = {
        {"right", 0.25f, 0.0f, 1.0f},
        {"down, no inertia", 0.0f, -0.25f, 0.0f},
    };
    const float dt = 1.0f / 60.0f;
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (int k = 0; k < 2; ++k) {
            phys[k].Fill(0, 0, 0, 0);
            physV[k].Fill(0, 0, 0, 0);
        }
        warmCountdown_ = 2;
        float cx = 0.3f, cy = 0.55f;
        const int dirX = c.vx > 0 ? 1 : (c.vx < 0 ? -1 : 0), dirY = c.vy > 0 ? 1 : (c.vy < 0 ? -1 : 0);
        const float speed = std::hypot(c.vx, c.vy);
        float minLagAlongMotion = 0.0f;
        const int moving = (c.inertia > 0.0f) ? 12 : 7, stopped = (c.inertia > 0.0f) ? 10 : 0;
        float maxOvershoot = 0.0f, lastBodySpeed = 1e9f;
        for (int f = 0; f < moving + stopped; ++f) {
            if (f < moving) {
                cx += c.vx * dt;
                cy += c.vy * dt;
            }
            Field(cx, cy);
            Step(dt, c.inertia);
            const auto p = phys[index].Read();
            const auto fld = ReadTarget(field_.RawField());
            const BodyStats s = Measure(p, fld);
            ASSERT_LE(s.maxAbsD, 0.08f + 1e-4f) << "frame " << f;
            const float lagAlong = (s.dx * c.vx + s.dy * c.vy) / speed;  // displacement along motion
            if (f < 2) {
                // Warm-up: the temporal derivative has no valid previous signal yet.
                ASSERT_EQ(s.maxSpeed, 0.0f) << "frame " << f;
                ASSERT_EQ(s.maxAbsD, 0.0f) << "frame " << f;
                continue;
            }
            if (f >= 5 && f < moving) {
                const float* v = LeadingEdge(p, fld, cx, cy, dirX, dirY);
                const float along = (v[0] * c.vx + v[1] * c.vy) / speed;
                const float across = (v[0] * c.vy - v[1] * c.vx) / speed;
                EXPECT_GT(along, 0.5f * speed) << "frame " << f;
                EXPECT_LT(along, 1.5f * speed) << "frame " << f;
                EXPECT_LT(std::fabs(across), 0.1f * speed) << "frame " << f;
            }
            if (f < moving) minLagAlongMotion = std::min(minLagAlongMotion, lagAlong);
            if (f >= moving) {
                maxOvershoot = std::max(maxOvershoot, lagAlong);
                const float bodySpeed = std::hypot(s.vx, s.vy);
                EXPECT_LE(bodySpeed, lastBodySpeed + 1e-3f) << "settling, frame " << f;
                lastBodySpeed = bodySpeed;
            }
            if (c.inertia == 0.0f) {
                ASSERT_EQ(s.maxAbsD, 0.0f) << "no drive without inertia, frame " << f;
            }
        }
        if (c.inertia > 0.0f) {
            EXPECT_LT(minLagAlongMotion, -0.005f) << "the displacement lags behind the accelerating body";
            EXPECT_GT(maxOvershoot, 0.005f) << "and overshoots once it stops";
            EXPECT_LT(lastBodySpeed, 0.01f) << "the stopped body settles";
        }
    }
}

TEST_F(BodyPhysics, StillDiscNeverMoves) {
    for (int f = 0; f < 6; ++f) {
        Field(0.5f, 0.5f);
        Step(1.0f / 30.0f, 2.0f);
        const BodyStats s = Measure(phys[index].Read(), ReadTarget(field_.RawField()));
        EXPECT_LT(s.maxSpeed, 1e-3f) << "frame " << f;
        EXPECT_LT(s.maxAbsD, 1e-4f) << "frame " << f;
    }
    // The second state keeps this frame's soft mask and luma for the next temporal derivative.
    const auto v = physV[index].Read();
    const auto fld = ReadTarget(field_.RawField());
    const int c = (kFH / 2 * kFW + kFW / 2) * 4;
    EXPECT_NEAR(v[c + 2], fld[c + 1], 1e-3f);
    EXPECT_NEAR(v[c + 3], fld[c + 3], 1e-3f);
    EXPECT_NEAR(v[c + 0], 0.0f, 1e-4f);
}

// --- Against the per-tap form --------------------------------------------------------------

// Bilinear fetch with clamp-to-edge in double precision, as the formulas read a field at a point.
double BilinearD(const std::vector<float>& px, int w, int h, int ch, double u, double v) {
    const double x = u * w - 0.5, y = v * h - 0.5;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    auto T = [&](int xi, int yi) {
        xi = std::clamp(xi, 0, w - 1);
        yi = std::clamp(yi, 0, h - 1);
        return double(px[(yi * w + xi) * 4 + ch]);
    };
    return (T(x0, y0) * (1 - fx) + T(x0 + 1, y0) * fx) * (1 - fy) +
           (T(x0, y0 + 1) * (1 - fx) + T(x0 + 1, y0 + 1) * fx) * fy;
}

double SmoothStepD(double a, double b, double x) {
    const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// One physics step at field texel (x, y) as the formulas state it, every tap of the tracked
// signal (and of its stored previous value) read through the clamp-to-edge filter on its own.
// Returns physPair's texel (velocity, displacement) and physVPair's (spring velocity, g, a).
struct ModelTexel {
    double phys[4], physV[4];
};
ModelTexel PerTapModel(const std::vector<float>& field, const std::vector<float>& phys,
                       const std::vector<float>& physV, int w, int h, int x, int y, double dt,
                       double inertia) {
    const double ex = 1.0 / w, ey = 1.0 / h, u = (x + 0.5) / w, v = (y + 0.5) / h;
    auto sig = [&](double a, double b) {
        return 0.75 * BilinearD(field, w, h, 1, a, b) + 0.25 * BilinearD(field, w, h, 3, a, b);
    };
    auto before = [&](double a, double b) {
        return 0.75 * BilinearD(physV, w, h, 2, a, b) + 0.25 * BilinearD(physV, w, h, 3, a, b);
    };
    double Sxx = 0, Sxy = 0, Syy = 0, Sxt = 0, Syt = 0;
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i) {
            const double qx = u + i * ex * 1.5, qy = v + j * ey * 1.5;
            const double gx = (sig(qx + ex, qy) - sig(qx - ex, qy)) / (2 * ex);
            const double gy = (sig(qx, qy + ey) - sig(qx, qy - ey)) / (2 * ey);
            const double t = (sig(qx, qy) - before(qx, qy)) / dt;
            const double wq = std::exp(-(i * i + j * j) * 0.25);
            Sxx += gx * gx * wq, Sxy += gx * gy * wq, Syy += gy * gy * wq, Sxt += gx * t * wq,
                Syt += gy * t * wq;
        }
    const double tr = Sxx + Syy, lambda = 0.02 * tr + 0.001;
    const double det = (Sxx + lambda) * (Syy + lambda) - Sxy * Sxy;
    double vn[2] = {-((Syy + lambda) * Sxt - Sxy * Syt) / std::max(det, 1e-6),
                    -((Sxx + lambda) * Syt - Sxy * Sxt) / std::max(det, 1e-6)};
    for (double& c : vn) c = std::clamp(c, -4.0, 4.0);
    const double gate = SmoothStepD(0.03, 0.09, std::hypot(vn[0], vn[1]));
    const double mw = SmoothStepD(20, 200, tr);
    double nbr[2] = {0, 0}, nbrW = 0;
    for (int k = 0; k < 8; ++k) {
        const double an = 2 * M_PI * k / 8, qx = u + std::cos(an) * ex * 2.5,
                     qy = v + std::sin(an) * ey * 2.5;
        const double wk = 0.3 + BilinearD(field, w, h, 1, qx, qy);
        nbr[0] += wk * BilinearD(phys, w, h, 0, qx, qy);
        nbr[1] += wk * BilinearD(phys, w, h, 1, qx, qy);
        nbrW += wk;
    }
    const float* F = &field[(y * w + x) * 4];
    const float* Pp = &phys[(y * w + x) * 4];
    const float* Vp = &physV[(y * w + x) * 4];
    const double inside = SmoothStepD(0.3, 0.7, F[1]);
    const double keep = std::exp(-dt * (4.0 + (1.5 - 4.0) * inside));
    const double c = 2 * 0.35 * std::sqrt(101.0);
    ModelTexel m{};
    for (int a = 0; a < 2; ++a) {
        const double carried = (nbr[a] / nbrW + (Pp[a] - nbr[a] / nbrW) * 0.35) * keep;
        const double vel = carried + (vn[a] * gate - carried) * 0.6 * mw;
        const double acc = std::clamp((vel - Pp[a]) / dt, -6.0, 6.0);
        const double sv = Vp[a] + (-101.0 * Pp[2 + a] - c * Vp[a] - 3 * inertia * acc) * dt;
        m.phys[a] = vel;
        m.phys[2 + a] = std::clamp(Pp[2 + a] + sv * dt, -0.08, 0.08);
        m.physV[a] = sv;
    }
    m.physV[2] = F[1];
    m.physV[3] = F[3];
    return m;
}

// One unit in the last place of a half float at v: the rounding step of the state targets.
double HalfUlp(double v) {
    const double a = std::fabs(v);
    return a < 6.103515625e-05 ? std::ldexp(1.0, -24) : std::ldexp(1.0, int(std::floor(std::log2(a))) - 10);
}

// The body crosses the left and the top border of a small field and has moved since the stored
// frame; the state carries velocities and displacements everywhere. Both physics passes (the
// signal's differences, then the window) must give, at every texel, the border ones included,
// what the per-tap form gives, within the rounding of the half-float state: the window's taps
// reach three texels past the border, where each tap clamps to the edge on its own.
TEST(BodyPhysicsAgainstThePerTapForm, EveryTexelUpToTheBorder) {
    ZEL_REQUIRE_GL();
    const long live = ffglex::GLObjects::LiveCount();
    constexpr int W = 64, H = 36;
    const double dt = 1.0 / 30.0, inertia = 1.0;
    auto body = [](double x, double y) {  // soft disc about 5 texels wide at the edge
        const double d = std::hypot((x - 6.0) / 1.3, y - 30.0) - 14.0;
        return 1.0 / (1.0 + std::exp(d / 1.6));
    };
    const auto field = MakeImage(W, H, [&](int x, int y, float* o) {
        const double b = body(x, y);
        o[0] = float(b > 0.5);
        o[1] = float(b);
        o[2] = float(0.8 * b);
        o[3] = float(b * (0.35 + 0.25 * std::sin(0.4 * x) * std::cos(0.3 * y)));
    });
    const auto physIn = MakeImage(W, H, [&](int x, int y, float* o) {
        o[0] = float(0.6 * std::sin(0.21 * x + 0.1 * y));
        o[1] = float(-0.4 * std::cos(0.17 * y - 0.05 * x));
        o[2] = float(0.05 * std::sin(0.3 * x) * std::cos(0.2 * y));
        o[3] = float(-0.03 * std::cos(0.25 * x + 0.15 * y));
    });
    const auto physVIn = MakeImage(W, H, [&](int x, int y, float* o) {
        const double b = body(x - 0.8, y + 0.6);  // where the body was one frame ago
        o[0] = float(0.2 * std::cos(0.3 * x));
        o[1] = float(0.15 * std::sin(0.2 * y));
        o[2] = float(b);
        o[3] = float(b * (0.35 + 0.25 * std::sin(0.4 * (x - 0.8)) * std::cos(0.3 * (y + 0.6))));
    });

    PassRunner signal, physics;
    ASSERT_TRUE(signal.Compile(framework::PhysicsStage::SignalText().c_str())) << signal.Error();
    ASSERT_TRUE(physics.Compile(framework::PhysicsStage::PhysicsText().c_str())) << physics.Error();
    TestTarget fieldTex, physTex, physVTex, signalTex, physOut, physVOut;
    framework::DualTarget both;
    ASSERT_TRUE(fieldTex.Create(W, H, GL_RGBA32F, field.data()));
    ASSERT_TRUE(physTex.Create(W, H, GL_RGBA32F, physIn.data()));
    ASSERT_TRUE(physVTex.Create(W, H, GL_RGBA32F, physVIn.data()));
    ASSERT_TRUE(signalTex.Create(W + 2 * kPad, H + 2 * kPad, GL_RGBA32F));
    ASSERT_TRUE(physOut.Create(W, H, GL_RGBA16F));  // the state targets' format
    ASSERT_TRUE(physVOut.Create(W, H, GL_RGBA16F));
    ASSERT_TRUE(both.Create(physOut, physVOut));
    const auto texel = PassRunner::V2("fieldTexel", 1.0f / W, 1.0f / H);
    signal.Run(signalTex, {{"fieldTex", fieldTex.texture}, {"physVTex", physVTex.texture}},
               {texel, PassRunner::F("signalPad", kPad)});
    physics.Run(both.View(),
                {{"fieldTex", fieldTex.texture},
                 {"physTex", physTex.texture},
                 {"physVTex", physVTex.texture},
                 {"signalTex", signalTex.texture}},
                {texel, PassRunner::F("signalPad", kPad), PassRunner::F("dt", float(dt)),
                 PassRunner::F("warm", 1.0f), PassRunner::F("inertia", float(inertia))});
    const auto gotPhys = physOut.Read(), gotPhysV = physVOut.Read();

    // Worst error in half-float ulps, at the border (the window reaches past it) and inside.
    double worst[2] = {0, 0}, worstAbs[2] = {0, 0};
    int measured = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const ModelTexel m = PerTapModel(field, physIn, physVIn, W, H, x, y, dt, inertia);
            const int region = (x < 3 || y < 3 || x >= W - 3 || y >= H - 3) ? 0 : 1;
            const float* p = physOut.At(gotPhys, x, y);
            const float* q = physVOut.At(gotPhysV, x, y);
            for (int ch = 0; ch < 4; ++ch) {
                for (const auto& [got, want] :
                     {std::pair{double(p[ch]), m.phys[ch]}, std::pair{double(q[ch]), m.physV[ch]}}) {
                    worst[region] = std::max(worst[region], std::fabs(got - want) / HalfUlp(want));
                    worstAbs[region] = std::max(worstAbs[region], std::fabs(got - want));
                }
            }
            measured += std::hypot(m.phys[0], m.phys[1]) > 0.05 && region == 0;
        }
    std::printf("per-tap form: worst %.2f half-float ulp (%.3g) at the border, %.2f ulp (%.3g) inside\n",
                worst[0], worstAbs[0], worst[1], worstAbs[1]);
    EXPECT_GT(measured, 20) << "the body must move at the border, or the border cases test nothing";
    // Half an ulp is the target's rounding; the rest allows for 32-bit arithmetic and for a value
    // the rounding carries across a power of two. Clamping before the difference was off by
    // thousands of ulps at the border.
    EXPECT_LE(worst[0], 1.5) << "at the border";
    EXPECT_LE(worst[1], 1.5) << "inside";

    signal.Release();
    physics.Release();
    both.Release();
    for (TestTarget* t : {&fieldTex, &physTex, &physVTex, &signalTex, &physOut, &physVOut}) t->Release();
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), live);
}

// --- Inertia low-pass -----------------------------------------------------------------------

// Bilinear fetch with clamp-to-edge, as the GL sampler of a render target does it.
float Bilinear(const std::vector<float>& px, int w, int h, int ch, float u, float v) {
    const float x = u * w - 0.5f, y = v * h - 0.5f;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    auto T = [&](int xi, int yi) {
        xi = std::clamp(xi, 0, w - 1);
        yi = std::clamp(yi, 0, h - 1);
        return px[(yi * w + xi) * 4 + ch];
    };
    return (T(x0, y0) * (1 - fx) + T(x0 + 1, y0) * fx) * (1 - fy) +
           (T(x0, y0 + 1) * (1 - fx) + T(x0 + 1, y0 + 1) * fx) * fy;
}

TEST(InertiaLowPass, EqualsTheWrappersNineTapSum) {
    ZEL_REQUIRE_GL();
    const long live = ffglex::GLObjects::LiveCount();
    const int W = 48, H = 27;
    PassRunner pass;
    ASSERT_TRUE(pass.Compile(framework::PhysicsStage::InertiaText().c_str())) << pass.Error();
    TestTarget phys, out;
    const auto data = MakeImage(W, H, [](int x, int y, float* o) {
        o[0] = 0.3f;  // velocity: must not leak into the result
        o[1] = -0.2f;
        o[2] = 0.08f * std::sin(x * 0.7f) * std::cos(y * 0.5f);
        o[3] = 0.04f * float((x * 7 + y * 3) % 5 - 2) / 2.0f;
    });
    ASSERT_TRUE(phys.Create(W, H, GL_RGBA32F, data.data()));
    ASSERT_TRUE(out.Create(W, H, GL_RGBA16F));
    for (auto [resX, resY] : {std::pair{1280.0f, 720.0f}, std::pair{720.0f, 1280.0f}}) {
        pass.Run(out, {{"physTex", phys.texture}}, {PassRunner::F("aspYX", resY / resX)});
        const auto px = out.Read();
        double worst = 0.0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                // The wrapper main: offsets scaled by resolution.y / resolution.x, inertiaD at
                // uv0 + o without clamping (the sampler clamps to edge), weights 2,1,...,1.
                const float u = (x + 0.5f) / W, v = (y + 0.5f) / H;
                float dx = 0, dy = 0, wsum = 0;
                for (int k = 0; k <= 8; ++k) {
                    const float an = 2.39996f * k, rr = k == 0 ? 0.0f : 0.04f * std::sqrt(k / 8.0f);
                    const float ox = std::cos(an) * rr * resY / resX, oy = std::sin(an) * rr;
                    const float w = k == 0 ? 2.0f : 1.0f;
                    dx += w * Bilinear(data, W, H, 2, u + ox, v + oy);
                    dy += w * Bilinear(data, W, H, 3, u + ox, v + oy);
                    wsum += w;
                }
                const float* p = out.At(px, x, y);
                worst = std::max(
                    {worst, double(std::fabs(p[0] - dx / wsum)), double(std::fabs(p[1] - dy / wsum))});
                ASSERT_EQ(p[2], 0.0f);
                ASSERT_EQ(p[3], 1.0f);
            }
        }
        EXPECT_LT(worst, 2e-4) << "aspect " << resX << "x" << resY;
    }
    pass.Release();
    phys.Release();
    out.Release();
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), live);
}

}  // namespace

#include "host/media/SyntheticPerformer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zelhost {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct V2 {
    double x, y;
};
V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(V2 a, double s) { return {a.x * s, a.y * s}; }
double Dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }

// Point at `length` from `from`, at `angle` measured from straight down, counter-clockwise.
V2 Limb(V2 from, double angle, double length) {
    return {from.x + std::sin(angle) * length, from.y - std::cos(angle) * length};
}

double Mix(double a, double b, double t) { return a + (b - a) * t; }
double Smooth(double x) { return x * x * (3.0 - 2.0 * x); }

V2 RotateAbout(V2 p, V2 pivot, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    const V2 d = p - pivot;
    return {pivot.x + d.x * c - d.y * s, pivot.y + d.x * s + d.y * c};
}

struct Colour {
    double r, g, b;
};

// A capsule from a to b with radius r. Coordinates: y up, one unit = the frame height.
struct Part {
    V2 a, b;
    double r;
    Colour colour;
};

// Where everything is at time t. Kept in one place so the motion reads as choreography.
std::vector<Part> Pose(double t, double aspect) {
    const Colour skin{0.86, 0.63, 0.50}, shirt{0.78, 0.20, 0.18}, sleeve{0.70, 0.17, 0.16};
    const Colour trousers{0.17, 0.23, 0.42}, shoes{0.10, 0.09, 0.08}, hair{0.22, 0.14, 0.08};

    // Walk sideways across the middle of the frame and back (6 s period).
    const double walk = std::sin(2.0 * kPi * t / 6.0);
    const double walkSpeed = std::cos(2.0 * kPi * t / 6.0);  // sign gives the stepping direction
    const double cx = aspect * (0.5 + 0.22 * walk);
    // A jump every 2.5 s: 0.15 s crouch, 0.6 s flight, 0.15 s landing.
    const double jp = std::fmod(t, 2.5);
    double lift = 0.0, crouch = 0.0;
    if (jp >= 1.0 && jp < 1.15)
        crouch = std::sin((jp - 1.0) / 0.15 * kPi * 0.5);
    else if (jp >= 1.15 && jp < 1.75) {
        const double s = (jp - 1.15) / 0.6;
        lift = 0.13 * 4.0 * s * (1.0 - s);
    } else if (jp >= 1.75 && jp < 1.9)
        crouch = std::sin((1.9 - jp) / 0.15 * kPi * 0.5);
    const double sway = 0.16 * std::sin(2.0 * kPi * t / 1.9);
    const double step = 0.22 * std::sin(2.0 * kPi * t / 0.8) * std::fabs(walkSpeed);

    // Frontal view: bending the knees splays them outwards, stepping swings both legs together.
    const double legLen = 0.17;
    const double bend = 0.3 * crouch + (lift > 0.0 ? 0.25 : 0.0);
    const double thigh = 0.06 + bend, shin = 0.06 - bend;
    const double footY = 0.05 + lift;
    const double hipY = footY + legLen * (std::cos(thigh) + std::cos(shin)) + 0.02;
    const V2 hip{cx, hipY};

    std::vector<Part> parts;
    // Legs first (behind the torso).
    for (int side = -1; side <= 1; side += 2) {
        const V2 h{cx + side * 0.045, hipY};
        const V2 k = Limb(h, side * thigh + step, legLen);
        const V2 f = Limb(k, side * shin + step * 0.5, legLen);
        parts.push_back({h, k, 0.040, trousers});
        parts.push_back({k, f, 0.034, trousers});
        parts.push_back({f, f + V2{side * 0.035, -0.005}, 0.022, shoes});
    }

    // Upper body leans about the hip.
    auto up = [&](V2 p) { return RotateAbout(p, hip, sway); };
    const V2 waist = up({cx, hipY + 0.03});
    const V2 chest = up({cx, hipY + 0.22});
    const V2 neckTop = up({cx, hipY + 0.30});
    const V2 head = up({cx, hipY + 0.36});
    const V2 shoulderL = up({cx - 0.085, hipY + 0.245});
    const V2 shoulderR = up({cx + 0.085, hipY + 0.245});

    // Left arm waves overhead now and then; right arm swings. Early in every jump cycle both arms
    // are flung up and out, violently (0.12 s, about 10 rad/s), held a moment and pulled back: the
    // move that tears the most debris off the halo.
    double fling = 0.0;
    if (jp >= 0.15 && jp < 0.27)
        fling = Smooth((jp - 0.15) / 0.12);
    else if (jp >= 0.27 && jp < 0.35)
        fling = 1.0;
    else if (jp >= 0.35 && jp < 0.55)
        fling = 1.0 - Smooth((jp - 0.35) / 0.2);
    const double wave = 0.5 + 0.5 * std::sin(2.0 * kPi * t / 2.3);
    const double upperL = Mix(-(0.35 + 2.1 * wave), -2.35, fling) + sway;
    const double foreL = upperL - (0.3 + 0.6 * std::sin(2.0 * kPi * t / 0.7) * wave) * (1.0 - fling);
    const double upperR =
        Mix(0.3 + 0.5 * std::sin(2.0 * kPi * t / 1.5 + 1.0) + 0.9 * lift / 0.13, 2.35, fling) + sway;
    const double foreR = upperR + (0.5 + 0.3 * std::sin(2.0 * kPi * t / 1.1)) * (1.0 - fling);
    const V2 elbowR = Limb(shoulderR, upperR, 0.14), handR = Limb(elbowR, foreR, 0.13);
    const V2 elbowL = Limb(shoulderL, upperL, 0.14), handL = Limb(elbowL, foreL, 0.13);

    // Back arm (right), slightly in shadow.
    const Colour backSleeve{sleeve.r * 0.8, sleeve.g * 0.8, sleeve.b * 0.8};
    const Colour backSkin{skin.r * 0.85, skin.g * 0.85, skin.b * 0.85};
    parts.push_back({shoulderR, elbowR, 0.032, backSleeve});
    parts.push_back({elbowR, handR, 0.026, backSkin});
    parts.push_back({handR, handR, 0.030, backSkin});
    // Torso: hips, belly, chest.
    parts.push_back({waist, waist, 0.078, trousers});
    parts.push_back({up({cx, hipY + 0.07}), chest, 0.082, shirt});
    parts.push_back({up({cx - 0.045, hipY + 0.235}), up({cx + 0.045, hipY + 0.235}), 0.05, shirt});
    parts.push_back({up({cx, hipY + 0.265}), neckTop, 0.026, skin});
    parts.push_back({head, head, 0.068, skin});
    parts.push_back({up({cx - 0.02, hipY + 0.395}), up({cx + 0.02, hipY + 0.395}), 0.05, hair});
    // Front arm (left).
    parts.push_back({shoulderL, elbowL, 0.032, sleeve});
    parts.push_back({elbowL, handL, 0.026, skin});
    parts.push_back({handL, handL, 0.030, skin});
    return parts;
}

}  // namespace

void RenderSyntheticPerformer(double seconds, Image& out) {
    if (out.width <= 0 || out.height <= 0) return;
    out.rgba.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
    const double H = out.height;
    const double aspect = static_cast<double>(out.width) / H;
    const double edge = std::max(1.25, 0.004 * H);  // anti-aliasing ramp in pixels, soft on purpose
    std::vector<float> acc(static_cast<std::size_t>(out.width) * out.height * 4, 0.0f);

    // A key light from the upper left and a little in front.
    const double ln = std::sqrt(0.45 * 0.45 + 0.6 * 0.6 + 0.65 * 0.65);
    const double Lx = -0.45 / ln, Ly = 0.6 / ln, Lz = 0.65 / ln;

    for (const Part& part : Pose(seconds, aspect)) {
        const double rPx = part.r * H;
        // Pixel-space endpoints, y flipped to rows top-down.
        const V2 a{part.a.x * H, (1.0 - part.a.y) * H};
        const V2 b{part.b.x * H, (1.0 - part.b.y) * H};
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min(a.x, b.x) - rPx - 2 * edge)));
        const int x1 =
            std::min(out.width - 1, static_cast<int>(std::ceil(std::max(a.x, b.x) + rPx + 2 * edge)));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min(a.y, b.y) - rPx - 2 * edge)));
        const int y1 =
            std::min(out.height - 1, static_cast<int>(std::ceil(std::max(a.y, b.y) + rPx + 2 * edge)));
        const V2 ab = b - a;
        const double len2 = Dot(ab, ab);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const V2 p{x + 0.5, y + 0.5};
                const double h = len2 > 0.0 ? std::clamp(Dot(p - a, ab) / len2, 0.0, 1.0) : 0.0;
                const V2 d = p - (a + ab * h);
                const double dist = std::sqrt(Dot(d, d));
                const double sd = dist - rPx;
                if (sd > edge) continue;
                double cover = std::clamp(0.5 - sd / (2.0 * edge), 0.0, 1.0);
                cover = cover * cover * (3.0 - 2.0 * cover);
                // Cylinder normal across the capsule; screen y is down, light y is up.
                const double vx = std::clamp(d.x / rPx, -1.0, 1.0), vy = std::clamp(-d.y / rPx, -1.0, 1.0);
                const double vz = std::sqrt(std::max(0.0, 1.0 - vx * vx - vy * vy));
                const double diffuse = std::max(0.0, vx * Lx + vy * Ly + vz * Lz);
                const double rim = std::pow(1.0 - vz, 3.0) * 0.25;
                const double shade = 0.22 + 0.85 * diffuse;
                const double c[3] = {std::min(1.0, part.colour.r * shade + rim * 0.6),
                                     std::min(1.0, part.colour.g * shade + rim * 0.7),
                                     std::min(1.0, part.colour.b * shade + rim * 0.9)};
                float* px = &acc[(static_cast<std::size_t>(y) * out.width + x) * 4];
                const float inv = static_cast<float>(1.0 - cover);
                for (int k = 0; k < 3; ++k) px[k] = static_cast<float>(c[k] * cover) + px[k] * inv;
                px[3] = static_cast<float>(cover) + px[3] * inv;
            }
        }
    }
    for (std::size_t i = 0; i < acc.size(); i += 4) {
        const float a = std::clamp(acc[i + 3], 0.0f, 1.0f);
        const auto a8 = static_cast<std::uint8_t>(std::lround(a * 255.0f));
        out.rgba[i + 3] = a8;
        // Premultiplied colour can never exceed alpha, also after rounding.
        for (int k = 0; k < 3; ++k) {
            const long v = std::lround(std::clamp(acc[i + k], 0.0f, a) * 255.0f);
            out.rgba[i + k] = static_cast<std::uint8_t>(std::min<long>(v, a8));
        }
    }
}

}  // namespace zelhost

namespace zelhost {

void RenderSyntheticBackdrop(double seconds, Image& out) {
    // Opaque and unlike the performer in every channel, so a mixer that swaps or drops an input
    // shows it: diagonal bands in three hues drifting right, brightness rising upwards.
    if (out.rgba.size() != static_cast<std::size_t>(out.width) * out.height * 4)
        out.rgba.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
    const double shift = seconds * 0.25;
    for (int y = 0; y < out.height; ++y) {
        const double v = 0.35 + 0.65 * (1.0 - (y + 0.5) / out.height);
        for (int x = 0; x < out.width; ++x) {
            const double u = (x + 0.5 + (out.height - y) * 0.5) / std::max(1, out.width) - shift;
            const double band = u * 3.0 - std::floor(u * 3.0);
            const int hue = static_cast<int>(std::floor(u * 3.0)) % 3;
            const double k = 0.5 + 0.5 * std::cos(band * 2.0 * 3.14159265358979323846);
            double rgb[3] = {0.15, 0.15, 0.15};
            rgb[(hue + 3) % 3] = 0.3 + 0.7 * k;
            std::uint8_t* p = out.At(x, y);
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::lround(255.0 * rgb[c] * v));
            p[3] = 255;
        }
    }
}

}  // namespace zelhost

// The common library, the NaN-safe block, the helper block, the ring's ramp and the wrapper main,
// run where they run: one probe program is assembled exactly like an effect program (SDK prefix +
// AssembleEffectProgram with every switch on) around the ring source, whose own main is renamed so
// the probe's main becomes the effect entry point. A uniform picks the case; each pixel column of
// the tiny float target computes one table entry. One link serves the whole suite.
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "effects/RyndelSource.h"
#include "ffgl/FFGLExtensions.h"
#include "framework/ProgramAssembly.h"
#include "tests/support/EffectPrefix.h"
#include "tests/support/GLProbe.h"
#include "tests/support/GLTestContext.h"

namespace {

using Vec4 = std::array<float, 4>;

enum ProbeCase {
    kHashA = 0,
    kHashB = 1,
    kNoise = 2,
    kPremultiplied = 3,
    kGrad4 = 4,
    kSpace = 5,
    kMask = 6,
    kMaxUV = 7,
    kHelpers = 8,
    kRelief = 9,
    kNanSafe = 10,
    kRamp = 11,
    kRingWrapperUV = 12,
    kRing = 13,
    kReveal = 14,
};

const char* const kProbeSource = R"GLSL(
uniform int probeCase;
uniform vec4 probeIn;
uniform float probeNaN;
uniform float probeInf;
const float kGradT[7] = float[7](1.0 / 3.0, 2.0 / 3.0, 1.0, 1.5, -0.5, 0.5, 1.0 / 6.0);
const float kVolAmt[5] = float[5](0.0, 0.0005, 0.001, 0.3, 1.0);
const vec4 kMake3DIn[4] = vec4[4](vec4(0.2, 0.3, 0.1, 0.5), vec4(0.5, 0.5, 0.5, 1.0),
                                  vec4(0.00001, 0.0, 0.0, 0.00005), vec4(0.0));
void main()
{
    vec2 pix = gl_FragCoord.xy;
    int k = int(pix.x);
    vec2 q = (pix - 32.0) * probeIn.x + probeIn.yz;
    vec2 c = vec2(0.5);
    vec3 a3 = vec3(1.0, 0.0, 0.0), b3 = vec3(0.0, 1.0, 0.0), c3 = vec3(0.0, 0.0, 1.0), d3 = vec3(1.0);
    float z = probeIn.x, m1 = probeIn.y, h = probeIn.z, two = probeIn.w;
    vec4 o = vec4(-7.0);
    switch (probeCase)
    {
    case 0: o = vec4(hash11(q.x * 1.37 + q.y), hash21(q), hash22(q)); break;
    case 1: o = vec4(hash32(q), vnoise(q * 0.05)); break;
    case 2: o = vec4(fbm2(q * 0.02), fbm3(vec3(q * 0.02, probeIn.w)), snoise(vec3(q * 0.03, probeIn.w)), 0.0); break;
    case 3:
        if (k == 0) o = safePM(vec4(1.2, 0.3, 0.2, 0.5));
        else if (k == 1) o = safePM(vec4(probeNaN, 0.3, 0.2, 0.5));
        else if (k == 2) o = safePM(vec4(0.3, probeInf, 0.2, 0.5));
        else if (k == 3) o = outPM(vec3(0.5, 2.0, -1.0), 1.5);
        else if (k == 4) o = outPM(vec3(0.5), -0.2);
        else if (k == 5) o = over(vec4(0.2, 0.1, 0.0, 0.5), vec4(0.4, 0.4, 0.4, 1.0));
        else if (k == 6) o = safePM(vec4(-0.5, 0.3, 0.9, 0.6));
        else if (k == 7) o = vec4(luma(vec3(1.0, 0.0, 0.0)), luma(vec3(0.0, 1.0, 0.0)), luma(vec3(0.0, 0.0, 1.0)), luma(vec3(1.0)));
        else if (k == 8) o = vec4(hex(0xFF8040), 0.0);
        else if (k == 9) { vec3 col = vec3(1.0, 0.0, 0.0); float al = 0.0; hudOver(col, al, vec4(0.0, 0.5, 0.0, 0.5)); o = vec4(col, al); }
        else if (k == 10) { vec3 col = vec3(1.0, 0.0, 0.0); float al = 1.0; hudOver(col, al, vec4(0.0, 0.25, 0.0, 0.5)); o = vec4(col, al); }
        else if (k == 11) { vec3 col = vec3(0.3); float al = 0.0; hudOver(col, al, vec4(0.0)); o = vec4(col, al); }
        break;
    case 4: o = vec4(grad4(kGradT[min(k, 6)], a3, b3, c3, d3), 0.0); break;
    case 5:
        if (k == 0) o = vec4(ASPECT(), PX(), toP(vec2(0.5, 0.25)));
        else if (k == 1) o = vec4(toUV(vec2(1.0, 0.25)), rot2(PI * 0.5) * vec2(1.0, 0.0));
        else if (k == 2) o = vec4(rot2(0.3) * vec2(0.0, 1.0), rot2(-0.3) * vec2(1.0, 0.0));
        else if (k == 3) o = vec4(PI, TAU, 0.0, 0.0);
        break;
    case 6:
        if (k < 16) { vec2 p = vec2((float(k) + 0.5) / 16.0, 0.5); o = vec4(maskAt(p), srcRGB(p).r, srcPM(p).a, luma(srcRGB(p))); }
        else if (k == 16) o = srcPM(vec2(1.5, 0.5));
        else if (k == 17) o = srcPM(vec2(-0.5, 0.5));
        break;
    case 7: o = srcPM(vec2((float(k) + 0.5) / 8.0, 0.5)); break;
    case 8:
        if (k == 0) o = vec4(rgb2hsv(vec3(0.0)), 0.0);
        else if (k == 1) o = vec4(rgb2hsv(vec3(1.0, 0.0, 0.0)), 0.0);
        else if (k == 2) o = vec4(rgb2hsv(vec3(0.2, 0.4, 0.8)), 0.0);
        else if (k == 3) o = vec4(hsv2rgb(vec3(0.3, 0.0, 0.7)), 0.0);
        else if (k == 4) o = vec4(hsv2rgb(rgb2hsv(vec3(0.2, 0.4, 0.8))), 0.0);
        else if (k == 5) o = vec4(hueRGB(1.25, 1.0), 0.0);
        else if (k == 6) o = vec4(hueRGB(0.25, 1.0), 0.0);
        else if (k == 7) o = vec4(contrastF(0.3, 0.0), contrastF(1.4, 0.0), contrastF(-0.2, 0.0), contrastF(0.5, 2.7));
        else if (k == 8) o = vec4(contrastF(0.75, 0.5), contrastF(0.6, 0.25), contrastF(0.2, 1.0), contrastF(0.5, -0.3));
        else if (k == 9) o = vec4(edgeMag(c, 1.0), edgeMag(c, 3.0), vor(vec2(3.0 + z) + hash22(vec2(3.0 + z))).x, 0.0);
        else if (k == 10) o = vec4(blurR(c, 2.0), LU(c));
        else if (k == 11) o = vec4(S(c), tick(2.5));
        else if (k == 12) o = vec4(grain(0.0), grain(0.5), 0.0, 0.0);
        else if (k == 13) o = finish(vec3(2.0, 0.2, -0.1), 1.5, c);
        else if (k == 14) o = finish(vec3(0.5, 0.2, 0.1), 0.6, c);
        break;
    case 9:
        if (k < 5) o = vec4(vol3D(vec3(0.6, 0.3, 0.2), c, kVolAmt[k]), 0.0);
        else if (k == 5) o = vol3DPM(vec4(0.3, 0.15, 0.1, 0.5), c, 1.0);
        else if (k < 10) o = make3DPM(kMake3DIn[k - 6], c, 0.0, 0.0, 0.0);
        else if (k == 10) o = rimTube3(c, 0.0, vec3(0.2), vec3(0.8), vec3(1.0), 0.9, 0.35, 0.55);
        else if (k == 11) o = rimTube3(c, 0.5, vec3(0.2), vec3(0.8), vec3(1.0), 0.9, 0.35, 0.55);
        else if (k == 12) o = vec4(fieldGrad(c, 2), fieldGrad(c, 0));
        else if (k == 13) o = vec4(bodyVelP(c), inertiaP(c));
        break;
    case 10:
        if (k == 0) o = vec4(smoothstep(h, h, h - 0.1), smoothstep(h, h, h), smoothstep(h, h, h + 0.1), smoothstep(z, z + 1.0, h));
        else if (k == 1) o = vec4(normalize(vec3(z)), atan(z, z));
        else if (k == 2) o = vec4(pow(z, two), pow(m1, two), sqrt(m1), pow(z, z));
        else if (k == 3) o = vec4(log(z), log2(z), log2(two * 4.0), log(m1));
        else if (k == 4) o = vec4(normalize(vec2(z)), normalize(vec4(z)).xy);
        else if (k == 5) o = vec4(smoothstep(h, h, vec3(0.4, 0.5, 0.6)), atan(two / two));
        else if (k == 6) o = vec4(smoothstep(vec2(z), vec2(two), vec2(1.0, 3.0)), normalize(vec3(two, z, z)).x, atan(z, m1));
        else if (k == 7) o = vec4(sqrt(vec2(m1, 4.0)), pow(vec2(z, two), vec2(two)));
        break;
    case 11:
        if (k < 16) o = vec4(RYNR_at(float(k) / 15.0), 0.0);
        else if (k == 16) o = vec4(RYNR_at(0.5), 0.0);
        else if (k == 17) o = vec4(RYNR_at(1.0), 0.0);
        else if (k == 18) o = vec4(RYNR_at(3.7), 0.0);
        else if (k == 19) o = vec4(RYNR_at(-1.0), 0.0);
        else if (k == 20) o = vec4(RYNR_at(-0.01), 0.0);
        break;
    case 12: o = vec4(fxUV / maxUV, fxUV0 / maxUV); break;
    case 13: ringMain(); o = fragColor; break;
    case 14: o = vec4(0.9, 0.1, 0.2, 1.0); break;
    }
    fragColor = o;
}
)GLSL";

// The samplers of an effect program; every one is bound (to an all-zero texture unless a test
// gives its own) so no case reads an unbound unit.
struct Textures {
    GLuint input = 0, mask = 0, phys = 0, motion = 0, reveal = 0, inertia = 0;
};

class GlslLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!zeltest::SharedContext()) return;
        std::string source = effects::RyndelFragmentSource();
        const std::size_t main = source.find("void main()");
        if (main == std::string::npos) return;
        source.replace(main, 11, "void ringMain()");
        source += kProbeSource;
        const std::string fragment = zeltest::SdkFragmentPrefix(zeltest::RyndelParameterNames()) +
                                     fx::AssembleEffectProgram(source, fx::EffectOptions{true, true, true});
        program_ = zeltest::LinkProgram(zeltest::kEffectVertexStage, fragment, &linkLog_);
        quad_.Initialise();
        zero_ = zeltest::MakeConstantTexture(0, 0, 0, 0);
        zeroInput_ = zeltest::MakeConstantTexture(0, 0, 0, 0);  // filters are per texture: one per role
    }
    static void TearDownTestSuite() {
        zeltest::DeleteProgram(program_);
        quad_.Release();
        zeltest::DeleteTexture(zero_);
        zeltest::DeleteTexture(zeroInput_);
    }

    void SetUp() override {
        ZEL_REQUIRE_GL();
        ASSERT_NE(program_, 0u) << linkLog_;
        liveAtStart_ = ffglex::GLObjects::LiveCount();
        // Every parameter at 0 (so the wrapper adds nothing), the library's uniforms at a small
        // 64 x 36 frame over the whole input texture.
        for (const std::string& name : zeltest::RyndelParameterNames()) SetF(name.c_str(), 0.0f);
        Set2("maxUV", 1, 1);
        Set2("resolution", 64, 36);
        Set2("fieldTexel", 1.0f / 64, 1.0f / 36);
        SetF("time", 0);
        SetF("fxInertiaPre", 0);
        Set4("probeIn", 0, 0, 0, 0);
        SetF("probeNaN", std::numeric_limits<float>::quiet_NaN());
        SetF("probeInf", std::numeric_limits<float>::infinity());
    }

    // Each test releases the targets and textures it makes.
    void TearDown() override {
        if (program_) {
            EXPECT_EQ(ffglex::GLObjects::LiveCount(), liveAtStart_) << "GL objects leaked by the test";
        }
    }

    void SetF(const char* name, float v) {
        glProgramUniform1f(program_, glGetUniformLocation(program_, name), v);
    }
    void Set2(const char* name, float x, float y) {
        glProgramUniform2f(program_, glGetUniformLocation(program_, name), x, y);
    }
    void Set4(const char* name, float x, float y, float z, float w) {
        glProgramUniform4f(program_, glGetUniformLocation(program_, name), x, y, z, w);
    }

    // Renders one case into a w x h float target and returns its pixels.
    std::vector<float> Render(ProbeCase probe, int w, int h, const Textures& t = Textures()) {
        glProgramUniform1i(program_, glGetUniformLocation(program_, "probeCase"), probe);
        zeltest::TestTarget target;
        if (!target.Create(w, h)) {
            ADD_FAILURE() << "probe target " << w << "x" << h;
            return {};
        }
        // One filter per slot, whatever the test texture was made with: llvmpipe compiles a new
        // variant of this large program for every new combination of sampler states, which costs
        // seconds. The input is read at texel centres (nearest), the fields between them (linear);
        // test textures are power-of-two sized for the same reason.
        auto pick = [](GLuint given, GLint filter) {
            const GLuint texture = given ? given : (filter == GL_NEAREST ? zeroInput_ : zero_);
            SetFilter(texture, filter);
            return texture;
        };
        zeltest::DrawProbe(target, program_, quad_,
                           {{"inputTexture", pick(t.input, GL_NEAREST)},
                            {"maskField", pick(t.mask, GL_LINEAR)},
                            {"physField", pick(t.phys, GL_LINEAR)},
                            {"motionField", pick(t.motion, GL_LINEAR)},
                            {"revealField", pick(t.reveal, GL_LINEAR)},
                            {"inertiaField", pick(t.inertia, GL_LINEAR)}});
        std::vector<float> pixels = target.Read();
        target.Release();
        ZEL_EXPECT_NO_GL_ERROR("probe draw and read-back");
        return pixels;
    }

    void SetRingDefaults();  // the ring's default parameters on a 48 x 27 frame

    static void SetFilter(GLuint texture, GLint filter) {
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    }

    static Vec4 At(const std::vector<float>& pixels, int w, int x, int y = 0) {
        const std::size_t i = 4 * (static_cast<std::size_t>(y) * w + x);
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }

    static GLuint program_;
    static std::string linkLog_;
    static ffglex::FFGLScreenQuad quad_;
    static GLuint zero_;
    static GLuint zeroInput_;
    long liveAtStart_ = 0;
};

GLuint GlslLibrary::program_ = 0;
std::string GlslLibrary::linkLog_;
ffglex::FFGLScreenQuad GlslLibrary::quad_;
GLuint GlslLibrary::zero_ = 0;
GLuint GlslLibrary::zeroInput_ = 0;

#define EXPECT_VEC4_NEAR(actual, e0, e1, e2, e3, tol, what)                                             \
    do {                                                                                                \
        const Vec4 a_ = (actual);                                                                       \
        const float e_[4] = {static_cast<float>(e0), static_cast<float>(e1), static_cast<float>(e2),    \
                             static_cast<float>(e3)};                                                   \
        for (int c_ = 0; c_ < 4; ++c_) EXPECT_NEAR(a_[c_], e_[c_], tol) << (what) << " channel " << c_; \
    } while (0)

// ---------------------------------------------------------------------------------------------
// Hashes and noise.

TEST_F(GlslLibrary, HashesStayInUnitRangeAndSpread) {
    // Three input scales: near the origin, large coordinates (precision of fract) and fine steps.
    const float scales[][3] = {{1.0f, 0.0f, 0.0f}, {137.31f, 5000.0f, -3000.0f}, {0.013f, 0.5f, 0.25f}};
    for (ProbeCase probe : {kHashA, kHashB}) {
        for (const auto& s : scales) {
            Set4("probeIn", s[0], s[1], s[2], 0);
            const std::vector<float> px = Render(probe, 64, 64);
            const int channels = probe == kHashA ? 4 : 3;  // kHashB's alpha is vnoise
            for (int c = 0; c < channels; ++c) {
                double sum = 0, lo = 1, hi = 0;
                for (std::size_t i = c; i < px.size(); i += 4) {
                    ASSERT_GE(px[i], 0.0f) << "case " << probe << " channel " << c;
                    ASSERT_LT(px[i], 1.0f) << "case " << probe << " channel " << c;
                    sum += px[i];
                    lo = std::min(lo, static_cast<double>(px[i]));
                    hi = std::max(hi, static_cast<double>(px[i]));
                }
                const double mean = sum / (64 * 64);
                // The fine-step scale moves less than a hash period per pixel only for vnoise;
                // the hashes themselves must look uniform at every scale.
                EXPECT_NEAR(mean, 0.5, 0.05) << "case " << probe << " channel " << c << " scale " << s[0];
                EXPECT_LT(lo, 0.05) << "case " << probe << " channel " << c;
                EXPECT_GT(hi, 0.95) << "case " << probe << " channel " << c;
            }
            if (probe == kHashB) {
                for (std::size_t i = 3; i < px.size(); i += 4) {
                    ASSERT_GE(px[i], 0.0f);
                    ASSERT_LE(px[i], 1.0f);
                }
            }
        }
    }
}

float Fract(float x) { return x - std::floor(x); }

// The hashes' definitions evaluated on the CPU in float. fract of products in the thousands keeps
// only a few bits, so GPU and CPU (fused multiply-add or not) agree to about 1e-3 and, rarely,
// land on opposite sides of a wrap: compare on the circle and allow a few outliers.
TEST_F(GlslLibrary, HashesMatchTheirDefinition) {
    Set4("probeIn", 1.0f, 0.0f, 0.0f, 0.0f);
    const std::vector<float> a = Render(kHashA, 64, 64);
    const std::vector<float> b = Render(kHashB, 64, 64);
    int compared = 0, off = 0;
    auto check = [&](float gpu, float cpu) {
        const float d = std::abs(gpu - cpu);
        ++compared;
        if (std::min(d, 1.0f - d) > 0.01f) ++off;
    };
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const float qx = x + 0.5f - 32.0f, qy = y + 0.5f - 32.0f;
            float p = Fract((qx * 1.37f + qy) * 0.1031f);
            p *= p + 33.33f;
            p *= p + p;
            const Vec4 ga = At(a, 64, x, y), gb = At(b, 64, x, y);
            check(ga[0], Fract(p));

            float p3[3] = {Fract(qx * 0.1031f), Fract(qy * 0.1031f), Fract(qx * 0.1031f)};
            float d = p3[0] * (p3[1] + 33.33f) + p3[1] * (p3[2] + 33.33f) + p3[2] * (p3[0] + 33.33f);
            for (float& v : p3) v += d;
            check(ga[1], Fract((p3[0] + p3[1]) * p3[2]));

            const float k[3] = {0.1031f, 0.1030f, 0.0973f};
            float r[3] = {Fract(qx * k[0]), Fract(qy * k[1]), Fract(qx * k[2])};
            d = r[0] * (r[1] + 33.33f) + r[1] * (r[2] + 33.33f) + r[2] * (r[0] + 33.33f);
            for (float& v : r) v += d;
            check(ga[2], Fract((r[0] + r[1]) * r[2]));
            check(ga[3], Fract((r[0] + r[2]) * r[1]));

            float t[3] = {Fract(qx * k[0]), Fract(qy * k[1]), Fract(qx * k[2])};
            d = t[0] * (t[1] + 33.33f) + t[1] * (t[0] + 33.33f) + t[2] * (t[2] + 33.33f);  // . yxz
            for (float& v : t) v += d;
            check(gb[0], Fract((t[0] + t[1]) * t[2]));
            check(gb[1], Fract((t[0] + t[2]) * t[1]));
            check(gb[2], Fract((t[1] + t[2]) * t[0]));
        }
    }
    EXPECT_LT(off, compared / 50) << off << " of " << compared << " hash values differ from the definition";
}

TEST_F(GlslLibrary, FractalNoiseRanges) {
    double snMin = 1, snMax = -1;
    for (float w : {0.0f, 3.7f, 91.2f}) {
        Set4("probeIn", 1.0f, 0.0f, 0.0f, w);
        const std::vector<float> px = Render(kNoise, 64, 64);
        for (std::size_t i = 0; i < px.size(); i += 4) {
            ASSERT_GE(px[i], 0.0f) << "fbm2";
            ASSERT_LE(px[i], 1.0f) << "fbm2";
            EXPECT_GT(px[i + 1], -0.1f) << "fbm3";
            EXPECT_LT(px[i + 1], 1.1f) << "fbm3";
            EXPECT_LE(std::abs(px[i + 2]), 1.1f) << "snoise";
            snMin = std::min(snMin, static_cast<double>(px[i + 2]));
            snMax = std::max(snMax, static_cast<double>(px[i + 2]));
        }
    }
    // A broken gradient table or lattice hash collapses the range long before it overshoots.
    EXPECT_LT(snMin, -0.6);
    EXPECT_GT(snMax, 0.6);
}

// ---------------------------------------------------------------------------------------------
// Premultiplied output, ramps and spaces.

TEST_F(GlslLibrary, PremultipliedOutputRules) {
    const std::vector<float> px = Render(kPremultiplied, 12, 1);
    const float tol = 1e-6f;
    EXPECT_VEC4_NEAR(At(px, 12, 0), 0.5, 0.3, 0.2, 0.5, tol, "safePM limits rgb to alpha");
    EXPECT_VEC4_NEAR(At(px, 12, 1), 0, 0, 0, 0, 0, "safePM of NaN");
    EXPECT_VEC4_NEAR(At(px, 12, 2), 0, 0, 0, 0, 0, "safePM of inf");
    EXPECT_VEC4_NEAR(At(px, 12, 3), 0.5, 1, 0, 1, tol, "outPM clamps coverage 1.5 and colour");
    EXPECT_VEC4_NEAR(At(px, 12, 4), 0, 0, 0, 0, 0, "outPM of negative coverage");
    EXPECT_VEC4_NEAR(At(px, 12, 5), 0.4, 0.3, 0.2, 1.0, tol, "over");
    EXPECT_VEC4_NEAR(At(px, 12, 6), 0, 0.3, 0.6, 0.6, tol, "safePM clamps negatives");
    EXPECT_VEC4_NEAR(At(px, 12, 7), 0.299, 0.587, 0.114, 1.0, tol, "luma weights");
    EXPECT_VEC4_NEAR(At(px, 12, 8), 1, 128.0 / 255, 64.0 / 255, 0, tol, "hex");
    EXPECT_VEC4_NEAR(At(px, 12, 9), 0, 1, 0, 0.5, tol, "hudOver on transparent keeps the overlay colour");
    EXPECT_VEC4_NEAR(At(px, 12, 10), 0.5, 0.25, 0, 1, tol, "hudOver on opaque");
    EXPECT_VEC4_NEAR(At(px, 12, 11), 0.3, 0.3, 0.3, 0, tol, "hudOver of nothing on nothing");
}

TEST_F(GlslLibrary, Grad4Stops) {
    const std::vector<float> px = Render(kGrad4, 7, 1);
    EXPECT_VEC4_NEAR(At(px, 7, 0), 0, 1, 0, 0, 0, "1/3 -> b exactly");
    EXPECT_VEC4_NEAR(At(px, 7, 1), 0, 0, 1, 0, 0, "2/3 -> c exactly");
    EXPECT_VEC4_NEAR(At(px, 7, 2), 1, 1, 1, 0, 0, "1 -> d");
    EXPECT_VEC4_NEAR(At(px, 7, 3), 1, 1, 1, 0, 0, "above 1 -> d");
    EXPECT_VEC4_NEAR(At(px, 7, 4), 1, 0, 0, 0, 0, "below 0 -> a");
    EXPECT_VEC4_NEAR(At(px, 7, 5), 0, 0.5, 0.5, 0, 1e-6, "1/2 -> between b and c");
    EXPECT_VEC4_NEAR(At(px, 7, 6), 0.5, 0.5, 0, 0, 1e-6, "1/6 -> between a and b");
}

TEST_F(GlslLibrary, SpacesAndRotation) {
    Set2("resolution", 200, 100);
    const std::vector<float> px = Render(kSpace, 4, 1);
    const float tol = 1e-6f;
    EXPECT_VEC4_NEAR(At(px, 4, 0), 2.0, 0.01, 1.0, 0.25, tol, "ASPECT, PX, toP");
    EXPECT_VEC4_NEAR(At(px, 4, 1), 0.5, 0.25, 0, 1, tol, "toUV, quarter turn counter-clockwise");
    EXPECT_VEC4_NEAR(At(px, 4, 2), -std::sin(0.3), std::cos(0.3), std::cos(0.3), -std::sin(0.3), tol, "rot2");
    EXPECT_VEC4_NEAR(At(px, 4, 3), 3.14159265359, 6.28318530718, 0, 0, tol, "PI, TAU");
}

// ---------------------------------------------------------------------------------------------
// Input access and the person mask.

struct InputTexel {
    float grey;  // straight colour
    float alpha;
};

// One row of 16 texels covering every branch: transparent, below and at the alpha threshold, the
// luma ramp around the default key, partial alpha.
const InputTexel kInputRow[16] = {
    {0.5f, 0.0f},  {0.5f, 0.00005f}, {0.0f, 1.0f},  {0.06f, 1.0f}, {0.08f, 1.0f}, {0.10f, 1.0f},
    {0.12f, 1.0f}, {0.14f, 0.5f},    {0.16f, 0.5f}, {0.2f, 0.25f}, {0.5f, 1.0f},  {1.0f, 1.0f},
    {0.12f, 0.8f}, {0.9f, 0.0002f},  {0.13f, 1.0f}, {0.11f, 1.0f},
};

GLuint MakeInputRow() {
    std::vector<float> rgba;
    for (const InputTexel& t : kInputRow) {
        rgba.insert(rgba.end(), {t.grey * t.alpha, t.grey * t.alpha, t.grey * t.alpha, t.alpha});
    }
    return zeltest::MakeFloatTexture(16, 1, rgba);
}

double SmoothStep(double a, double b, double x) {
    const double t = std::min(1.0, std::max(0.0, (x - a) / (b - a)));
    return t * t * (3 - 2 * t);
}

TEST_F(GlslLibrary, MaskAtHonoursScopeAndSource) {
    GLuint input = MakeInputRow();
    struct Mode {
        const char* what;
        float scope, source, key;
        std::function<double(const InputTexel&)> expected;
    };
    auto straight = [](const InputTexel& t) { return t.alpha > 1e-4f ? t.grey : 0.0f; };
    // The luma key weighted by alpha: a texel that is barely there is barely the person.
    auto keyed = [&](const InputTexel& t, double key) {
        return SmoothStep(key - 0.04, key + 0.04, straight(t)) * t.alpha;
    };
    const Mode modes[] = {
        {"Full Frame: 1 even where transparent", 0, 0, 0.12f, [](const InputTexel&) { return 1.0; }},
        {"Full Frame ignores the source", 0, 1, 0.12f, [](const InputTexel&) { return 1.0; }},
        {"Person, alpha", 1, 0, 0.12f, [](const InputTexel& t) { return double(t.alpha); }},
        {"Person, luma key 0.12", 1, 1, 0.12f, [&](const InputTexel& t) { return keyed(t, 0.12); }},
        {"Person, luma key 0.5", 1, 1, 0.5f, [&](const InputTexel& t) { return keyed(t, 0.5); }},
        {"Person, source index rounded: 0.6 -> luma key", 1, 0.6f, 0.12f,
         [&](const InputTexel& t) { return keyed(t, 0.12); }},
        // Between labels and past the last one the index holds at "Luma Key": never a mode the
        // option has no label for (a full-frame mask).
        {"Person, source index 1.6 -> luma key", 1, 1.6f, 0.12f,
         [&](const InputTexel& t) { return keyed(t, 0.12); }},
        {"Person, source index 2 -> luma key", 1, 2, 0.12f,
         [&](const InputTexel& t) { return keyed(t, 0.12); }},
        {"Person, source index -3 -> alpha", 1, -3, 0.12f,
         [](const InputTexel& t) { return double(t.alpha); }},
    };
    Textures tex;
    tex.input = input;
    for (const Mode& m : modes) {
        SetF("Scope", m.scope);
        SetF("Mask_Source", m.source);
        SetF("Luma_Key", m.key);
        const std::vector<float> px = Render(kMask, 18, 1, tex);
        for (int k = 0; k < 16; ++k) {
            const InputTexel& t = kInputRow[k];
            const Vec4 v = At(px, 18, k);
            EXPECT_NEAR(v[0], m.expected(t), 2e-4) << m.what << ", texel " << k;
            EXPECT_NEAR(v[1], straight(t), 1e-4) << "srcRGB, texel " << k;
            EXPECT_NEAR(v[2], t.alpha, 1e-7) << "srcPM alpha, texel " << k;
            EXPECT_NEAR(v[3], straight(t), 1e-4) << "luma of grey, texel " << k;
        }
        // Outside 0..1 srcPM reads the nearest border texel.
        EXPECT_NEAR(At(px, 18, 16)[3], kInputRow[15].alpha, 1e-7) << "right of the image";
        EXPECT_NEAR(At(px, 18, 17)[3], kInputRow[0].alpha, 1e-7) << "left of the image";
    }
    zeltest::DeleteTexture(input);
}

TEST_F(GlslLibrary, SrcPMAddressesTheUsedPartOfTheTexture) {
    GLuint input = MakeInputRow();
    Set2("maxUV", 0.5f, 1.0f);  // the picture fills the left 8 texels
    Textures tex;
    tex.input = input;
    const std::vector<float> px = Render(kMaxUV, 8, 1, tex);
    for (int k = 0; k < 8; ++k) {
        const InputTexel& t = kInputRow[k];
        EXPECT_VEC4_NEAR(At(px, 8, k), t.grey * t.alpha, t.grey * t.alpha, t.grey * t.alpha, t.alpha, 1e-7,
                         "texel " + std::to_string(k));
    }
    zeltest::DeleteTexture(input);
}

// ---------------------------------------------------------------------------------------------
// The helper block.

TEST_F(GlslLibrary, HelperBlockFunctions) {
    GLuint flat = zeltest::MakeConstantTexture(0.3f, 0.3f, 0.3f, 1.0f);
    Textures tex;
    tex.input = flat;
    SetF("time", 1.3f);
    SetF("Mix", 1.0f);  // finish: the effect alone, relief off (Volume_3D 0)
    // vor's feature point is computed from a runtime value: a constant folded by the compiler could
    // round differently from the same hash evaluated at run time inside vor.
    const std::vector<float> px = Render(kHelpers, 15, 1, tex);
    const float tol = 1e-5f;
    EXPECT_VEC4_NEAR(At(px, 15, 0), 0, 0, 0, 0, 0, "rgb2hsv(black)");
    EXPECT_VEC4_NEAR(At(px, 15, 1), 0, 1, 1, 0, tol, "rgb2hsv(red)");
    EXPECT_VEC4_NEAR(At(px, 15, 2), (4.0 - 0.2 / 0.6) / 6.0, 0.75, 0.8, 0, tol, "rgb2hsv(0.2, 0.4, 0.8)");
    EXPECT_VEC4_NEAR(At(px, 15, 3), 0.7, 0.7, 0.7, 0, tol, "hsv2rgb without saturation is grey");
    EXPECT_VEC4_NEAR(At(px, 15, 4), 0.2, 0.4, 0.8, 0, tol, "hsv round trip");
    EXPECT_VEC4_NEAR(At(px, 15, 5), 0.5, 1, 0, 0, tol, "hueRGB(1.25)");
    EXPECT_VEC4_NEAR(At(px, 15, 6), 0.5, 1, 0, 0, tol, "hueRGB(0.25)");
    EXPECT_VEC4_NEAR(At(px, 15, 7), 0.3, 1.0, 0.0, 0.5, tol, "contrastF with c = 0 clamps; 0.5 stays");
    EXPECT_VEC4_NEAR(At(px, 15, 8), 1.0, 0.65, 0.0, 0.5, tol, "contrastF");
    EXPECT_VEC4_NEAR(At(px, 15, 9), 0, 0, 0, 0, tol, "edgeMag of a flat picture, vor at a feature point");
    EXPECT_VEC4_NEAR(At(px, 15, 10), 0.3, 0.3, 0.3, 0.3, tol, "blurR and LU of a flat picture");
    EXPECT_VEC4_NEAR(At(px, 15, 11), 0.3, 0.3, 0.3, 3.0, tol, "S, tick(2.5) at time 1.3");
    const Vec4 g = At(px, 15, 12);
    EXPECT_EQ(g[0], 0.0f) << "grain(0)";
    EXPECT_LE(std::abs(g[1]), 0.25f) << "grain(0.5) is centred noise of amplitude 0.25";
    EXPECT_VEC4_NEAR(At(px, 15, 13), 1, 0.2, 0, 1, tol, "finish clamps colour and coverage");
    EXPECT_VEC4_NEAR(At(px, 15, 14), 0.3, 0.12, 0.06, 0.6, tol, "finish with Mix 1 is outPM");
    zeltest::DeleteTexture(flat);
}

// ---------------------------------------------------------------------------------------------
// Relief: vol3D, make3DPM, rimTube3, fieldGrad.

// A mask field that rises linearly in x: every channel's texel centre holds its own u, so linear
// filtering reproduces u exactly and the gradient along x is 1 (alpha: 0.5) and 0 along y.
GLuint MakeRampField() {
    std::vector<float> rgba;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            const float u = (x + 0.5f) / 64.0f;
            rgba.insert(rgba.end(), {u, u, u, 0.5f * u});
        }
    }
    return zeltest::MakeFloatTexture(64, 32, rgba, GL_LINEAR);
}

TEST_F(GlslLibrary, ReliefLeavesFlatFieldsAndZeroAmountsAlone) {
    GLuint full = zeltest::MakeConstantTexture(1, 1, 1, 0.4f);
    GLuint ramp = MakeRampField();
    GLuint phys = zeltest::MakeConstantTexture(0.1f, -0.2f, 0.01f, 0.02f);
    SetF("Inertia", 1.5f);
    const float col[3] = {0.6f, 0.3f, 0.2f};
    struct FieldCase {
        const char* what;
        GLuint field;
        bool flat;
    };
    const FieldCase fields[] = {{"full frame", full, true}, {"nobody", 0, true}, {"ramp", ramp, false}};
    for (const FieldCase& f : fields) {
        Textures tex;
        tex.mask = f.field;
        tex.phys = phys;
        const std::vector<float> px = Render(kRelief, 14, 1, tex);
        const std::string what = f.what;
        // vol3D: amounts 0, 0.0005, 0.001 return the colour exactly; on flat fields any amount does.
        for (int k = 0; k < 3; ++k)
            EXPECT_VEC4_NEAR(At(px, 14, k), col[0], col[1], col[2], 0, 0, what + " amt<=0.001");
        for (int k = 3; k < 5; ++k) {
            const Vec4 v = At(px, 14, k);
            if (f.flat) {
                EXPECT_VEC4_NEAR(v, col[0], col[1], col[2], 0, 1e-5, what + " flat field, any amount");
            } else {
                const double change =
                    std::abs(v[0] - col[0]) + std::abs(v[1] - col[1]) + std::abs(v[2] - col[2]);
                EXPECT_GT(change, 0.01) << what << ": a sloped field must relight (amount index " << k << ")";
                for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(v[c]));
            }
        }
        const Vec4 pm = At(px, 14, 5);
        EXPECT_FLOAT_EQ(pm[3], 0.5f) << what << ": vol3DPM keeps alpha";
        if (f.flat) EXPECT_VEC4_NEAR(pm, 0.3, 0.15, 0.1, 0.5, 1e-5, what + " vol3DPM");
        // make3DPM with every amount 0 returns its input (a colour below the alpha threshold is lost).
        EXPECT_VEC4_NEAR(At(px, 14, 6), 0.2, 0.3, 0.1, 0.5, 1e-6, what + " make3DPM zero amounts");
        EXPECT_VEC4_NEAR(At(px, 14, 7), 0.5, 0.5, 0.5, 1.0, 1e-6, what + " make3DPM zero amounts, opaque");
        EXPECT_VEC4_NEAR(At(px, 14, 8), 0, 0, 0, 0.00005, 1e-9,
                         what + " make3DPM drops colour under 1e-4 alpha");
        EXPECT_VEC4_NEAR(At(px, 14, 9), 0, 0, 0, 0, 0, what + " make3DPM of transparent");
        EXPECT_VEC4_NEAR(At(px, 14, 10), 0, 0, 0, 0, 0, what + " rimTube3 of width 0");
        if (f.field == 0) EXPECT_VEC4_NEAR(At(px, 14, 11), 0, 0, 0, 0, 0, "rimTube3 far outside the body");
        if (f.field == ramp) EXPECT_VEC4_NEAR(At(px, 14, 12), 1, 0, 1, 0, 0.02, "fieldGrad of the ramp");
        if (f.field == full) EXPECT_VEC4_NEAR(At(px, 14, 12), 0, 0, 0, 0, 1e-6, "fieldGrad of a flat field");
        EXPECT_VEC4_NEAR(At(px, 14, 13), 0.16 * 64.0 / 36.0, -0.32, 0.015 * 64.0 / 36.0, 0.03, 1e-5,
                         what + " bodyVelP, inertiaP");
    }
    zeltest::DeleteTexture(full);
    zeltest::DeleteTexture(ramp);
    zeltest::DeleteTexture(phys);
}

// ---------------------------------------------------------------------------------------------
// NaN-safe maths, reached through the rewriting of the probe's own calls.

TEST_F(GlslLibrary, NanSafeFunctionsAtTheirSingularPoints) {
    Set4("probeIn", 0.0f, -1.0f, 0.5f, 2.0f);  // runtime values, so nothing is folded at compile time
    const std::vector<float> px = Render(kNanSafe, 8, 1);
    const float tol = 1e-5f;
    const double pi = 3.14159265358979;
    EXPECT_VEC4_NEAR(At(px, 8, 0), 0, 1, 1, 0.5, tol, "zero-width smoothstep is a step at the edge");
    EXPECT_VEC4_NEAR(At(px, 8, 1), 0, 0, 1, 0, 0, "normalize(vec3(0)), atan(0, 0)");
    EXPECT_VEC4_NEAR(At(px, 8, 2), 0, 0, 0, 1, tol, "pow(0, 2), pow(-1, 2), sqrt(-1), pow(0, 0)");
    EXPECT_VEC4_NEAR(At(px, 8, 3), std::log(1e-30), std::log2(1e-30), 3, std::log(1e-30), 1e-3, "log, log2");
    EXPECT_VEC4_NEAR(At(px, 8, 4), 0, 0, 0, 0, 0, "normalize of zero vec2, vec4");
    EXPECT_VEC4_NEAR(At(px, 8, 5), 0, 1, 1, pi / 4, tol, "vector smoothstep, one-argument atan");
    EXPECT_VEC4_NEAR(At(px, 8, 6), 0.5, 1, 1, pi, tol, "per-component smoothstep, normalize, atan(0, -1)");
    EXPECT_VEC4_NEAR(At(px, 8, 7), 0, 2, 0, 4, tol, "vector sqrt, vector pow");
}

// ---------------------------------------------------------------------------------------------
// The ring's colour ramp.

TEST_F(GlslLibrary, RyndelRamp) {
    static const float kRampRgb[16][3] = {
        {0.103f, 0.034f, 0.042f}, {0.122f, 0.046f, 0.051f}, {0.138f, 0.062f, 0.065f},
        {0.147f, 0.074f, 0.077f}, {0.153f, 0.083f, 0.084f}, {0.172f, 0.088f, 0.087f},
        {0.225f, 0.087f, 0.085f}, {0.290f, 0.098f, 0.093f}, {0.347f, 0.122f, 0.117f},
        {0.425f, 0.141f, 0.134f}, {0.489f, 0.170f, 0.157f}, {0.542f, 0.218f, 0.194f},
        {0.608f, 0.295f, 0.248f}, {0.570f, 0.436f, 0.421f}, {0.757f, 0.498f, 0.426f},
        {0.918f, 0.660f, 0.553f},
    };
    const std::vector<float> px = Render(kRamp, 21, 1);
    for (int k = 0; k < 16; ++k) {
        EXPECT_VEC4_NEAR(At(px, 21, k), kRampRgb[k][0], kRampRgb[k][1], kRampRgb[k][2], 0, 1e-5,
                         "RYNR_at(" + std::to_string(k) + "/15)");
    }
    EXPECT_VEC4_NEAR(At(px, 21, 16), 0.3185, 0.11, 0.105, 0, 1e-5, "RYNR_at(0.5)");
    EXPECT_VEC4_NEAR(At(px, 21, 17), kRampRgb[15][0], kRampRgb[15][1], kRampRgb[15][2], 0, 1e-6,
                     "RYNR_at(1)");
    EXPECT_VEC4_NEAR(At(px, 21, 18), kRampRgb[15][0], kRampRgb[15][1], kRampRgb[15][2], 0, 1e-6,
                     "RYNR_at(3.7)");
    EXPECT_VEC4_NEAR(At(px, 21, 19), kRampRgb[0][0], kRampRgb[0][1], kRampRgb[0][2], 0, 1e-6, "RYNR_at(-1)");
    EXPECT_VEC4_NEAR(At(px, 21, 20), kRampRgb[0][0], kRampRgb[0][1], kRampRgb[0][2], 0, 1e-6,
                     "RYNR_at(-0.01)");
}

// ---------------------------------------------------------------------------------------------
// The wrapper main: inertia displacement of fxUV, relief switch and motion reveal.

TEST_F(GlslLibrary, WrapperDisplacesFxUVByTheLowPassedSpring) {
    const int w = 16, h = 9;
    Set2("maxUV", 0.8f, 0.6f);  // fxUV is a texture coordinate: the shift must scale with maxUV
    Set2("resolution", w, h);
    struct Case {
        const char* what;
        float inertia;
        float dx, dy;  // constant spring displacement in physField.ba
        float pre;     // fxInertiaPre
        float fx, fy;  // inertiaField.rg
        float sx, sy;  // expected uv shift: fxUV / maxUV = uv0 - shift
    };
    const double s3 = SmoothStep(0.0015, 0.005, 0.003);
    const Case cases[] = {
        {"Inertia 0: no shift", 0.0f, 0.01f, 0.0f, 0, 0, 0, 0, 0},
        {"plain shift", 1.0f, 0.01f, 0.0f, 0, 0, 0, 0.01f, 0},
        {"scaled by Inertia", 2.0f, 0.01f, 0.005f, 0, 0, 0, 0.02f, 0.01f},
        {"limited to 0.02", 1.0f, 0.05f, 0.0f, 0, 0, 0, 0.02f, 0},
        {"limit keeps the direction, largest Inertia", 2.0f, -0.03f, 0.04f, 0, 0, 0, -0.024f, 0.032f},
        {"at rest below 0.0015: exactly none", 1.0f, 0.001f, 0.001f, 0, 0, 0, 0, 0},
        {"faded in between 0.0015 and 0.005", 1.0f, 0.003f, 0.0f, 0, 0, 0, float(0.003 * s3), 0},
        {"pre-pass field replaces the taps", 1.0f, 0.01f, 0.0f, 1, -0.01f, 0.004f, -0.01f, 0.004f},
    };
    for (const Case& c : cases) {
        GLuint phys = zeltest::MakeConstantTexture(0.3f, -0.1f, c.dx, c.dy);
        GLuint pre = zeltest::MakeConstantTexture(c.fx, c.fy, 0, 1);
        SetF("Inertia", c.inertia);
        SetF("fxInertiaPre", c.pre);
        Textures tex;
        tex.phys = phys;
        tex.inertia = pre;
        const std::vector<float> px = Render(kRingWrapperUV, w, h, tex);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const double u = (x + 0.5) / w, v = (y + 0.5) / h;
                EXPECT_VEC4_NEAR(At(px, w, x, y), u - c.sx, v - c.sy, u, v, 2e-6, c.what);
            }
        }
        zeltest::DeleteTexture(phys);
        zeltest::DeleteTexture(pre);
    }
}

TEST_F(GlslLibrary, WrapperLowPassWeightsTheNineTaps) {
    // A spring displacement rising linearly in x: linear filtering reproduces it exactly, so the
    // wrapper's 9-tap average equals the field at uv0 plus the taps' weighted mean offset.
    const int w = 32, h = 18;
    Set2("resolution", w, h);
    SetF("Inertia", 1.0f);
    std::vector<float> rgba;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            const float u = (x + 0.5f) / 64.0f;
            rgba.insert(rgba.end(), {0, 0, 0.002f + 0.006f * u, 0});
        }
    }
    GLuint phys = zeltest::MakeFloatTexture(64, 32, rgba, GL_LINEAR);
    double meanOffsetX = 0;
    for (int k = 1; k < 9; ++k)
        meanOffsetX += std::cos(2.39996 * k) * 0.04 * std::sqrt(k / 8.0) * h / double(w);
    meanOffsetX /= 10.0;
    Textures tex;
    tex.phys = phys;
    const std::vector<float> px = Render(kRingWrapperUV, w, h, tex);
    for (int y = 0; y < h; ++y) {
        for (int x = 3; x < w - 3; ++x) {  // taps reach 0.0225 in x; keep them off the clamped border
            const double u = (x + 0.5) / w, v = (y + 0.5) / h;
            const double dm = 0.002 + 0.006 * (u + meanOffsetX);
            const double shift = dm * SmoothStep(0.0015, 0.005, dm);
            EXPECT_VEC4_NEAR(At(px, w, x, y), u - shift, v, u, v, 2e-5, "x " + std::to_string(x));
        }
    }

    // A frame 1000 times taller than wide stretches the tap offsets in x so far that every tap but
    // the centre is clamped to the left or right border: the result then exposes the weights (2 for
    // the centre, 1 for each of the other eight).
    Set2("resolution", 1, 1000);
    const double left = 0.002 + 0.006 * (0.5 / 64), right = 0.002 + 0.006 * (63.5 / 64);
    int rightTaps = 0;
    for (int k = 1; k < 9; ++k) rightTaps += std::cos(2.39996 * k) > 0 ? 1 : 0;
    const std::vector<float> clamped = Render(kRingWrapperUV, w, h, tex);
    for (int x = 0; x < w; ++x) {
        const double u = (x + 0.5) / w;
        const double dm = (2 * (0.002 + 0.006 * u) + rightTaps * right + (8 - rightTaps) * left) / 10;
        const double shift = dm * SmoothStep(0.0015, 0.005, dm);
        EXPECT_NEAR(At(clamped, w, x, h / 2)[0], u - shift, 2e-6) << "clamped taps, x " << x;
    }
    zeltest::DeleteTexture(phys);
}

TEST_F(GlslLibrary, WrapperMotionRevealAndReliefSwitch) {
    GLuint input = zeltest::MakeConstantTexture(0.2f, 0.4f, 0.1f, 0.5f);
    const float src[4] = {0.2f, 0.4f, 0.1f, 0.5f}, eff[4] = {0.9f, 0.1f, 0.2f, 1.0f};
    struct Case {
        const char* what;
        float mode, motion, reveal, studio;
        float weight;  // of the effect against the untouched input
    };
    const Case cases[] = {
        {"nothing moved: input shows", 1, 1, 0, 0, 0},
        {"motion seen: effect shows", 1, 1, 1, 0, 1},
        {"Motion 0.5 halfway", 1, 0.5f, 0, 0, 0.5f},
        {"history at the ramp's middle", 1, 1, 0.26f, 0, 0.5f},
        {"No Motion: effect everywhere", 0, 1, 0, 0, 1},
        {"Motion at 0.001 counts as off", 1, 0.001f, 0, 0, 1},
        {"Studio_3D at 0.001 leaves the effect alone", 0, 0, 0, 0.001f, 1},
    };
    for (const Case& c : cases) {
        GLuint reveal = zeltest::MakeConstantTexture(c.reveal, 0, 0, 1);
        SetF("Motion_Mode", c.mode);
        SetF("Motion", c.motion);
        SetF("Studio_3D", c.studio);
        Textures tex;
        tex.input = input;
        tex.reveal = reveal;
        const std::vector<float> px = Render(kReveal, 8, 4, tex);
        float e[4];
        for (int i = 0; i < 4; ++i) e[i] = src[i] + (eff[i] - src[i]) * c.weight;
        for (int i = 0; i < 8 * 4; ++i)
            EXPECT_VEC4_NEAR(At(px, 8, i % 8, i / 8), e[0], e[1], e[2], e[3], 1e-5, c.what);
        zeltest::DeleteTexture(reveal);
    }
    // Above the threshold the studio relief runs: on an empty field it still relights the colour,
    // and what comes out is a finite premultiplied colour.
    SetF("Motion_Mode", 0);
    SetF("Studio_3D", 0.5f);
    Textures tex;
    tex.input = input;
    const std::vector<float> px = Render(kReveal, 8, 4, tex);
    const Vec4 v = At(px, 8, 3, 2);
    EXPECT_GT(std::abs(v[0] - eff[0]) + std::abs(v[1] - eff[1]) + std::abs(v[2] - eff[2]), 0.01);
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(v[c]));
    EXPECT_NEAR(v[3], 1.0f, 1e-6);
    // The relief pushes saturation and adds a clear-coat highlight; what leaves the program must
    // still be a valid premultiplied colour (0..1, colour never above coverage) at every amount.
    for (float studio : {0.5f, 1.0f}) {
        SetF("Studio_3D", studio);
        const std::vector<float> lit = Render(kReveal, 8, 4, tex);
        for (int i = 0; i < 8 * 4; ++i) {
            const Vec4 p = At(lit, 8, i % 8, i / 8);
            for (int c = 0; c < 4; ++c) {
                EXPECT_GE(p[c], 0.0f) << "Studio_3D " << studio << " texel " << i << " channel " << c;
                EXPECT_LE(p[c], p[3] + 1e-6f) << "Studio_3D " << studio << " texel " << i << " channel " << c;
            }
            EXPECT_LE(p[3], 1.0f);
        }
    }
    zeltest::DeleteTexture(input);
}

// ---------------------------------------------------------------------------------------------
// The ring effect's main, called from the probe with the wrapper switched off.

// Same suite and program as above: a second suite would link and compile the large program again.
constexpr int kRingW = 48, kRingH = 27;

void GlslLibrary::SetRingDefaults() {
    Set2("resolution", kRingW, kRingH);
    const std::pair<const char*, float> defaults[] = {
        {"Center_X", 0.5f}, {"Center_Y", 0.5f}, {"Radius", 0.33f},     {"Thickness", 0.5f},
        {"Swirl", 1.0f},    {"Speed", 0.6f},    {"Outline", 0.6f},     {"Volume_3D", 0.0f},
        {"Mix", 1.0f},      {"Scope", 1.0f},    {"Mask_Source", 0.0f}, {"Luma_Key", 0.12f},
    };
    for (const auto& d : defaults) SetF(d.first, d.second);
    SetF("time", 2.0f);
}

TEST_F(GlslLibrary, RingOpaqueInputHidesTheHaloBehindTheDarkenedBody) {
    SetRingDefaults();
    GLuint input = zeltest::MakeConstantTexture(0.5f, 0.6f, 0.7f, 1.0f);
    GLuint fullMask = zeltest::MakeConstantTexture(1, 1, 1, 0.5f);
    GLuint edgeMask = zeltest::MakeConstantTexture(1, 0.5f, 1, 0.5f);  // soft mask at its contour level
    const float body[3] = {0.06f, 0.072f, 0.084f};                     // the input at 12 %
    const float rim[3] = {0.35f, 0.85f, 0.8f};
    struct Case {
        const char* what;
        GLuint mask;
        float outline;
        float contour;  // expected contour coverage
    };
    const Case cases[] = {
        {"soft mask 1: no contour", fullMask, 0.6f, 0.0f},
        {"soft mask 0.5: full contour", edgeMask, 0.6f, 0.6f},
        {"Outline 0 removes the contour", edgeMask, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SetF("Outline", c.outline);
        Textures tex;
        tex.input = input;
        tex.mask = c.mask;
        const std::vector<float> px = Render(kRing, kRingW, kRingH, tex);
        float e[3];
        for (int i = 0; i < 3; ++i) e[i] = rim[i] * c.contour + body[i] * (1 - c.contour);
        for (int y = 0; y < kRingH; y += 13) {
            for (int x = 0; x < kRingW; x += 7)
                EXPECT_VEC4_NEAR(At(px, kRingW, x, y), e[0], e[1], e[2], 1, 1e-5, c.what);
        }
    }
    zeltest::DeleteTexture(input);
    zeltest::DeleteTexture(fullMask);
    zeltest::DeleteTexture(edgeMask);
}

TEST_F(GlslLibrary, RingHaloFillsTheDiscAndFadesBeyondIt) {
    SetRingDefaults();
    const std::vector<float> px = Render(kRing, kRingW, kRingH);  // transparent input, nobody in the field
    const double aspect = double(kRingW) / kRingH;
    double insideAlpha = 0;
    int inside = 0;
    for (int y = 0; y < kRingH; ++y) {
        for (int x = 0; x < kRingW; ++x) {
            const Vec4 v = At(px, kRingW, x, y);
            for (int c = 0; c < 4; ++c) ASSERT_TRUE(std::isfinite(v[c])) << x << "," << y;
            for (int c = 0; c < 3; ++c) EXPECT_LE(v[c], v[3] + 1e-6) << "premultiplied at " << x << "," << y;
            const double dx = ((x + 0.5) / kRingW - 0.5) * aspect, dy = (y + 0.5) / kRingH - 0.5;
            const double rr = std::sqrt(dx * dx + dy * dy) / 0.33;
            if (rr < 0.9) {
                insideAlpha += v[3];
                ++inside;
            }
            // w = 0.325: at rr 2.5 the band is exp(-21), nothing is left of the halo.
            if (rr > 2.5) {
                EXPECT_LT(v[3], 1e-4) << "beyond the fade at " << x << "," << y;
            }
        }
    }
    ASSERT_GT(inside, 50);
    EXPECT_GT(insideAlpha / inside, 0.3) << "the disc inside the radius is filled with filaments";
}

TEST_F(GlslLibrary, RingMixZeroReturnsTheInput) {
    SetRingDefaults();
    GLuint input = MakeInputRow();  // 16 texels across the 48 columns: each covers 3 pixels
    SetF("Mix", 0.0f);
    Textures tex;
    tex.input = input;
    const std::vector<float> px = Render(kRing, kRingW, kRingH, tex);
    for (int x = 0; x < kRingW; ++x) {
        const InputTexel& t = kInputRow[x / 3];
        const float rgb = t.alpha > 1e-4f ? t.grey * t.alpha : 0.0f;  // no straight colour below 1e-4
        EXPECT_VEC4_NEAR(At(px, kRingW, x, kRingH / 2), rgb, rgb, rgb, t.alpha, 1e-6,
                         "column " + std::to_string(x));
    }
    zeltest::DeleteTexture(input);
}

}  // namespace

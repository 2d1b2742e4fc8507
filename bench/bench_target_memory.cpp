// The texture memory one instance of the ring effect holds, per feature set, at 1920x1080 and
// 3840x2160 (render scale Auto), as MiB and as RGBA8 frames of the output's size: what the
// instance takes from the host's own layers. Measured, not computed: after a few frames every
// texture name the context knows is asked for its size and format, and the host's own (made
// before the instance) are left out. The shared capture and scale targets count in full, as they
// do for a single instance. Not a timing.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchRegistry.h"
#include "bench/BenchSupport.h"
#include "effects/OMRA_Ryndel.h"
#include "ffgl/FFGLExtensions.h"
#include "framework/gpu/RenderTarget.h"

namespace {

using Values = std::vector<std::pair<const char*, float>>;

double BytesPerTexel(GLint format) {
    switch (format) {
        case GL_R8:
            return 1;
        case GL_RG8:
            return 2;
        case GL_RGBA8:
            return 4;
        case GL_RGBA16F:
            return 8;
        case GL_RGBA32F:
            return 16;
        default:
            return 4;
    }
}

// Bytes of every 2D texture whose name is above `after`.
double TextureBytes(GLuint after) {
    double bytes = 0.0;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    for (GLuint name = after + 1; name < after + 4096; ++name) {
        if (!glIsTexture(name)) continue;
        GLint w = 0, h = 0, format = 0;
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        bytes += static_cast<double>(w) * h * BytesPerTexel(format);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return bytes;
}

bool Measure(int w, int h, const Values& values, double& bytes) {
    framework::RenderTarget host, input;
    if (!host.Create(w, h, GL_RGBA8) || !input.Create(w, h, GL_RGBA8)) return false;
    const std::vector<unsigned char> px = zelbench::Performer(w, h, 0);
    {
        ffglex::Scoped2DTextureBinding bind(input.texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    }
    const GLuint hostNames = std::max(host.texture, input.texture);
    zelbench::TimedRing ring(true);
    for (const auto& [name, value] : values) {
        for (FFUInt32 i = 0; i < ring.GetParams().size(); ++i)
            if (ring.GetParams()[i]->GetName() == name) ring.SetFloatParameter(i, value);
    }
    const FFGLViewport vp{0, 0, static_cast<FFUInt32>(w), static_cast<FFUInt32>(h)};
    bool ok = ring.InitForSteadyFrames(&vp) == FF_SUCCESS;
    for (int f = 0; ok && f < 3; ++f) {
        ffglex::ScopedFBOBinding fb(host.framebuffer);
        ffglex::ScopedViewport view(0, 0, w, h);
        FFGLTexture tex{static_cast<FFUInt32>(w), static_cast<FFUInt32>(h), static_cast<FFUInt32>(w),
                        static_cast<FFUInt32>(h), input.texture};
        FFGLTexture* inputs[1] = {&tex};
        FFGLProcessGL frame{1, inputs, host.framebuffer};
        ring.SetTime(f / 30.0);
        ok = ring.ProcessOpenGL(&frame) == FF_SUCCESS;
    }
    bytes = ok ? TextureBytes(hostNames) : 0.0;
    ring.DeInitGL();
    host.Release();
    input.Release();
    return ok;
}

int RunTargetMemory(int, char**) {
    const struct {
        const char* label;
        Values values;
    } features[] = {
        {"defaults", {}},
        {"Edge_Smooth 0", {{"Edge_Smooth", 0.0f}}},
        {"Motion (reveal)", {{"Motion_Mode", 1.0f}}},
        {"Debris Sparks", {{"Debris", 1.0f}, {"Material", 9.0f}}},
        {"everything", {{"Debris", 1.0f}, {"Material", 9.0f}, {"Studio_3D", 0.8f}, {"Motion_Mode", 1.0f}}},
    };
    const struct {
        int w, h;
    } sizes[] = {{1920, 1080}, {3840, 2160}};
    std::printf("   %-16s %-10s %10s %10s %10s\n", "features", "output", "MiB", "frames", "before");
    for (const auto& s : sizes) {
        const double frameBytes = 4.0 * s.w * s.h;
        for (const auto& f : features) {
            double bytes = 0.0;
            if (!Measure(s.w, s.h, f.values, bytes)) {
                std::printf("   %-16s %dx%d: the effect did not render\n", f.label, s.w, s.h);
                return 1;
            }
            const std::string key = std::string("target memory frames ") + f.label + " " +
                                    std::to_string(s.w) + "x" + std::to_string(s.h);
            std::printf("   %-16s %4dx%-5d %10.1f %10.2f %10s\n", f.label, s.w, s.h, bytes / (1024.0 * 1024.0),
                        bytes / frameBytes, zelbench::StoredText(key).c_str());
            zelbench::Figures::Get().Record(key, bytes / frameBytes);
        }
    }
    return 0;
}

const zelbench::Register kRegister("target memory", RunTargetMemory);

}  // namespace

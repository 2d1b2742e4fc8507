#include "plugin/ShellEffect.h"

namespace {
constexpr const char* kFragment = R"(
void main()
{
    vec4 c = texture(inputTexture, i_uv);
    int pick = int(Tint_Colour + 0.5);
    vec3 tint = pick == 0 ? vec3(1.0, 0.0, 0.0) : (pick == 1 ? vec3(0.0, 1.0, 0.0) : vec3(0.0, 0.0, 1.0));
    // Premultiplied in and out: only the colour is scaled, so alpha is untouched.
    fragColor = vec4(c.rgb * mix(vec3(1.0), tint, Tint_Amount), c.a);
}
)";
}  // namespace

ShellEffect::ShellEffect() {
    AddParam(ffglqs::ParamRange::Create("Tint_Amount", 0.0f, {0.0f, 1.0f}));
    AddParam(ffglqs::ParamOption::Create("Tint_Colour", {"Red", "Green", "Blue"}, 0));
    SetParamDisplayName(0, "Tint Amount", false);
    SetParamDisplayName(1, "Tint Colour", false);
    SetFragmentShader(kFragment);
}

FFResult ShellEffect::Render(FFGLProcessGL* frame) {
    if (frame->numInputTextures < 1 || !frame->inputTextures || !frame->inputTextures[0]) return FF_FAIL;
    const FFGLTexture& input = *frame->inputTextures[0];
    if (input.HardwareWidth == 0 || input.HardwareHeight == 0) return FF_FAIL;

    ffglex::ScopedSamplerActivation unit(0);
    ffglex::Scoped2DTextureBinding texture(input.Handle);
    shader.Set("inputTexture", 0);
    shader.Set("maxUV", static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth),
               static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight));
    quad.Draw();
    return FF_SUCCESS;
}

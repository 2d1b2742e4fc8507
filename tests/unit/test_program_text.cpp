// The text every effect program starts with and the effect's vertex stage, byte for byte: every
// GLSL text of the product is written against these names and this layout.
#include <gtest/gtest.h>

#include "ffgl/FFGLQuickStart.h"

namespace {

class TextEffect : public ffglqs::Effect {
public:
    TextEffect() {
        AddParam(ffglqs::ParamRange::Create("Center_X", 0.5f, {0.0f, 1.0f}));
        AddParam(ffglqs::ParamOption::Create("Material", {"None", "Auto"}, 0));
        SetFragmentShader("void main()\n{\n\tfragColor = texture(inputTexture, i_uv);\n}\n");
    }
    FFResult Render(FFGLProcessGL*) override { return FF_SUCCESS; }
};

class BarePlugin : public ffglqs::Plugin {
public:
    BarePlugin() { SetFragmentShader("void main() {}\n"); }
    FFResult Render(FFGLProcessGL*) override { return FF_SUCCESS; }
};

TEST(ProgramText, EffectFragmentIsHeaderInputsUniformsThenBody) {
    const std::string expected =
        "\n"
        "\t\t#version 410 core\n"
        "\t\tout vec4 fragColor;\n"
        "\t\tuniform vec2 resolution;\n"
        "\t\tuniform float time;\n"
        "\t\tuniform float deltaTime;\n"
        "\t\tuniform int frame;\n"
        "\t\tuniform float bpm;\n"
        "\t\tuniform float phase;\n"
        "\t"
        "\n"
        "\t\tin vec2 i_uv;\n"
        "\t\tuniform sampler2D inputTexture;\n"
        "\t"
        "uniform float Center_X;\n"
        "uniform float Material;\n"
        "void main()\n{\n\tfragColor = texture(inputTexture, i_uv);\n}\n";
    TextEffect fx;
    EXPECT_EQ(fx.BuildFragmentText(), expected);
    EXPECT_EQ(fx.GetFragmentShaderText(), "void main()\n{\n\tfragColor = texture(inputTexture, i_uv);\n}\n");
}

TEST(ProgramText, PluginWithoutInputsHasNoEffectInputs) {
    BarePlugin p;
    const std::string text = p.BuildFragmentText();
    EXPECT_EQ(text.find("i_uv"), std::string::npos);
    EXPECT_EQ(text.find("inputTexture"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 15), "void main() {}\n");
    EXPECT_EQ(p.GetMaxInputs(), 0u);
}

TEST(ProgramText, EffectVertexStageScalesUVIntoTheUsedRectangle) {
    const std::string expected =
        "#version 410 core\n"
        "uniform vec2 maxUV;\n"
        "layout(location = 0) in vec4 vPosition;\n"
        "layout(location = 1) in vec2 vUV;\n"
        "out vec2 i_uv;\n"
        "void main()\n"
        "{\n"
        "\tgl_Position = vPosition;\n"
        "\ti_uv = vUV * maxUV;\n"
        "}\n";
    TextEffect fx;
    EXPECT_EQ(fx.GetVertexShaderText(), expected);
    EXPECT_EQ(fx.GetMinInputs(), 1u);
    EXPECT_EQ(fx.GetMaxInputs(), 1u);
}

}  // namespace

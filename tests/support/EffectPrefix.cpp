/*
 * Builds GLSL text for tests: a fragment-shader prefix declaring the host uniforms plus one float
 * uniform per given name, a vertex stage passing scaled UVs as i_uv, and a fixed list of parameter
 * names.
 */
#include "tests/support/EffectPrefix.h"

namespace zeltest {

std::string SdkFragmentPrefix(const std::vector<std::string>& parameterNames) {
    static const char* const kLines[] = {
        "#version 410 core",    "out vec4 fragColor;", "uniform vec2 resolution;", "uniform float time;",
        "uniform float deltaTime;", "uniform int frame;", "uniform float bpm;", "uniform float phase;",
        "in vec2 i_uv;",        "uniform sampler2D inputTexture;",
    };
    // The exact whitespace is part of the returned text: a leading newline, two tabs before each
    // fixed line, one tab before the first parameter uniform.
    std::string out = "\n";
    for (const char* line : kLines) {
        out += "\t\t";
        out += line;
        out += "\n";
    }
    out += "\t";
    // Names become float uniforms in list order; an empty list leaves the text ending in that tab.
    for (const std::string& name : parameterNames) out += "uniform float " + name + ";\n";
    return out;
}

// i_uv is vUV times maxUV, so vUV 1 with maxUV 0.5 gives 0.5.
const char* const kEffectVertexStage = R"GLSL(#version 410 core
uniform vec2 maxUV;
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 i_uv;
void main()
{
    gl_Position = vPosition;
    i_uv = vUV * maxUV;
}
)GLSL";

const std::vector<std::string>& RyndelParameterNames() {
    // 24 names, built once on first call and returned by reference.
    static const std::vector<std::string> kNames = {
        "Center_X",  "Center_Y", "Radius",      "Thickness",    "Swirl",     "Speed",
        "Outline",   "Volume_3D", "Mix",        "Motion_Mode",  "Motion",    "Motion_Sens",
        "Motion_Decay", "Studio_3D", "Debris",   "Collide",      "Ground",    "Material",
        "Edge_Smooth", "Inertia", "Scope",      "Mask_Source",  "Luma_Key",  "Render_Scale",
    };
    return kNames;
}

}  // namespace zeltest

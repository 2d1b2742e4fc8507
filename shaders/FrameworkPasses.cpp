// Pass-through vertex stage and the blit shared by every framework pass. The analysis families
// live next to this file: FieldPasses.cpp (stabilisation and mask field), MotionPasses.cpp
// (motion field and reveal history), PhysicsPasses.cpp (body physics and the inertia low-pass).
#include "shaders/FrameworkPasses.h"

namespace shaders {

const char* const kPassVS = R"(#version 410 core
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;
void main()
{
    gl_Position = vPosition;
    uv = vUV;
}
)";

const char* const kBlitFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
void main()
{
    fragColor = texture(src, uv);
}
)";

}  // namespace shaders

#include "framework/gpu/OffscreenPass.h"


namespace framework {

namespace {

void SetUniform(const ffglex::FFGLShader& program, const PassUniform& u) {
    switch (u.kind) {
        case PassUniform::Kind::Float:
            program.Set(u.name, u.x);
            break;
        case PassUniform::Kind::Vec2:
            program.Set(u.name, u.x, u.y);
            break;
        case PassUniform::Kind::Int:
            program.Set(u.name, u.i);
            break;
        case PassUniform::Kind::IVec2:
            program.Set(u.name, u.i, u.j);
            break;
    }
}

}  // namespace

const char* PassVertexText() {
    return R"(#version 410 core
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;
void main()
{
    gl_Position = vPosition;
    uv = vUV;
}
)";
}

bool CentredSampler::Create() {
    if (name_ != 0) return true;
    name_ = ffglex::GLObjects::GenSampler();
    if (name_ == 0) return false;
    glSamplerParameteri(name_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(name_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(name_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(name_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return true;
}

void CentredSampler::Release() { ffglex::GLObjects::DeleteSampler(name_); }

bool RunPass(const PassRecord& pass, FrameGL& gl) {
    if (!pass.program || !pass.program->IsReady() || !gl.CanDraw()) return false;
    if (pass.target && !pass.target->Exists()) return false;

    if (pass.target) {
        gl.BindFramebuffer(pass.target->framebuffer);
        gl.Viewport(0, 0, pass.drawWidth > 0 ? pass.drawWidth : pass.target->width,
                    pass.drawHeight > 0 ? pass.drawHeight : pass.target->height);
        if (pass.clearFirst) gl.Clear(0.0f, 0.0f, 0.0f, 0.0f);
    } else {
        gl.BindHostFramebuffer();
        gl.HostViewportBack();
    }
    gl.UseProgram(pass.program->GetGLID());
    for (const PassTexture& t : pass.textures) {
        gl.BindTexture(t.unit, t.texture);
        gl.BindSampler(t.unit, t.samplerObject);
        pass.program->Set(t.sampler, static_cast<int>(t.unit));
    }
    for (const PassUniform& u : pass.uniforms) SetUniform(*pass.program, u);

    if (pass.beforeDraw) pass.beforeDraw();
    gl.DrawQuad(pass.instances);
    if (pass.afterDraw) pass.afterDraw();
    return true;
}

}  // namespace framework

#include "framework/gpu/OffscreenPass.h"

#include <cassert>
#include <optional>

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

bool RunPass(const PassRecord& pass, const ffglex::FFGLScreenQuad& quad) {
    if (!pass.program || !pass.program->IsReady() || !quad.IsReady()) return false;
    if (pass.target && !pass.target->Exists()) return false;

    std::optional<ffglex::ScopedFBOBinding> fbo;
    std::optional<ffglex::ScopedViewport> viewport;
    if (pass.target) {
        fbo.emplace(pass.target->framebuffer);
        viewport.emplace(0, 0, pass.target->width, pass.target->height);
        if (pass.clearFirst) ClearTarget(*pass.target);
    }

    glUseProgram(pass.program->GetGLID());

    GLint activeUnit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    // The previous binding of each unit goes back afterwards: the host may keep its own
    // textures (and sampler objects) bound on the units we borrow.
    GLint previous[32] = {};
    GLint previousSampler[32] = {};
    assert(pass.textures.size() <= 32 && "a pass binds at most 32 textures");
    const std::size_t count = pass.textures.size() < 32 ? pass.textures.size() : 32;
    for (std::size_t k = 0; k < count; ++k) {
        const PassTexture& t = pass.textures[k];
        glActiveTexture(GL_TEXTURE0 + t.unit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous[k]);
        glBindTexture(GL_TEXTURE_2D, t.texture);
        if (t.samplerObject != 0) {
            glGetIntegerv(GL_SAMPLER_BINDING, &previousSampler[k]);
            glBindSampler(t.unit, t.samplerObject);
        }
        pass.program->Set(t.sampler, static_cast<int>(t.unit));
    }
    for (const PassUniform& u : pass.uniforms) SetUniform(*pass.program, u);

    if (pass.beforeDraw) pass.beforeDraw();
    if (pass.instances > 0)
        quad.DrawInstanced(pass.instances);
    else
        quad.Draw();
    if (pass.afterDraw) pass.afterDraw();

    for (std::size_t k = count; k-- > 0;) {
        if (pass.textures[k].samplerObject != 0)
            glBindSampler(pass.textures[k].unit, static_cast<GLuint>(previousSampler[k]));
        glActiveTexture(GL_TEXTURE0 + pass.textures[k].unit);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous[k]));
    }
    glActiveTexture(static_cast<GLenum>(activeUnit));
    glUseProgram(0);
    return true;  // the guards restore viewport, then the framebuffer bindings
}

}  // namespace framework

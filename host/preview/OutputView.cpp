#include "host/preview/OutputView.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace zelhost {

namespace {

const char* kVS = R"(#version 410 core
out vec2 uv;
void main() {
    vec2 p = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    uv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// uRect: the viewport's origin and size in window pixels, for the checker's phase.
const char* kFS = R"(#version 410 core
in vec2 uv;
out vec4 colour;
uniform sampler2D uOutput;
uniform int uChecker;
uniform int uHasTexture;
uniform vec4 uRect;
void main() {
    vec3 back = vec3(0.0);
    if (uChecker != 0) {
        vec2 cell = floor((gl_FragCoord.xy - uRect.xy) / 16.0);
        back = mod(cell.x + cell.y, 2.0) < 0.5 ? vec3(0.4) : vec3(0.6);
    }
    vec4 c = uHasTexture != 0 ? texture(uOutput, uv) : vec4(0.0);
    colour = vec4(c.rgb + back * (1.0 - c.a), 1.0);
}
)";

unsigned Compile(GLenum kind, const char* text) {
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

ViewRect Letterbox(int areaX, int areaY, int areaWidth, int areaHeight, int outWidth, int outHeight, bool exact) {
    ViewRect r;
    if (areaWidth <= 0 || areaHeight <= 0 || outWidth <= 0 || outHeight <= 0) return r;
    double scale = std::min(static_cast<double>(areaWidth) / outWidth, static_cast<double>(areaHeight) / outHeight);
    if (exact && scale >= 1.0) scale = 1.0;
    r.width = std::max(1, static_cast<int>(std::lround(outWidth * scale)));
    r.height = std::max(1, static_cast<int>(std::lround(outHeight * scale)));
    r.x = areaX + (areaWidth - r.width) / 2;
    r.y = areaY + (areaHeight - r.height) / 2;
    return r;
}

bool OutputView::Create() {
    const unsigned vs = Compile(GL_VERTEX_SHADER, kVS), fs = Compile(GL_FRAGMENT_SHADER, kFS);
    if (!vs || !fs) return false;
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glLinkProgram(program_);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    if (!ok) return false;
    locChecker_ = glGetUniformLocation(program_, "uChecker");
    locRect_ = glGetUniformLocation(program_, "uRect");
    locHasTexture_ = glGetUniformLocation(program_, "uHasTexture");
    glGenVertexArrays(1, &vao_);
    // A sampler object, so the plug-in's output texture keeps its own filtering state.
    glGenSamplers(1, &sampler_);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return true;
}

void OutputView::Release() {
    if (program_) glDeleteProgram(program_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (sampler_) glDeleteSamplers(1, &sampler_);
    program_ = vao_ = sampler_ = 0;
}

void OutputView::Draw(unsigned texture, int texWidth, int texHeight, const ViewRect& rect, int framebufferHeight,
                      bool checker) {
    if (!program_ || rect.width <= 0 || rect.height <= 0) return;
    const int glY = framebufferHeight - rect.y - rect.height;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(rect.x, glY, rect.width, rect.height);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glUseProgram(program_);
    glUniform1i(locChecker_, checker ? 1 : 0);
    glUniform1i(locHasTexture_, texture ? 1 : 0);
    glUniform4f(locRect_, static_cast<float>(rect.x), static_cast<float>(glY), static_cast<float>(rect.width),
                static_cast<float>(rect.height));
    const bool oneToOne = rect.width == texWidth && rect.height == texHeight;
    const GLint filter = oneToOne ? GL_NEAREST : GL_LINEAR;
    glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, filter);
    glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, filter);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindSampler(0, sampler_);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    glBindSampler(0, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
}

}  // namespace zelhost

#include "host/gl/GLState.h"

#include <sstream>

namespace zelhost {
namespace {

struct Entry {
    const char* name;
    GLenum pname;
    int count;
};

// Bindings and switches of the host's default state, plus pixel-store alignment (a plug-in that
// changes it breaks the host's next texture upload).
const Entry kEntries[] = {
    {"GL_DRAW_FRAMEBUFFER_BINDING", GL_DRAW_FRAMEBUFFER_BINDING, 1},
    {"GL_READ_FRAMEBUFFER_BINDING", GL_READ_FRAMEBUFFER_BINDING, 1},
    {"GL_RENDERBUFFER_BINDING", GL_RENDERBUFFER_BINDING, 1},
    {"GL_VIEWPORT", GL_VIEWPORT, 4},
    {"GL_CURRENT_PROGRAM", GL_CURRENT_PROGRAM, 1},
    {"GL_PROGRAM_PIPELINE_BINDING", GL_PROGRAM_PIPELINE_BINDING, 1},
    {"GL_ACTIVE_TEXTURE", GL_ACTIVE_TEXTURE, 1},
    {"GL_VERTEX_ARRAY_BINDING", GL_VERTEX_ARRAY_BINDING, 1},
    {"GL_ARRAY_BUFFER_BINDING", GL_ARRAY_BUFFER_BINDING, 1},
    {"GL_ELEMENT_ARRAY_BUFFER_BINDING", GL_ELEMENT_ARRAY_BUFFER_BINDING, 1},
    {"GL_UNIFORM_BUFFER_BINDING", GL_UNIFORM_BUFFER_BINDING, 1},
    {"GL_PIXEL_PACK_BUFFER_BINDING", GL_PIXEL_PACK_BUFFER_BINDING, 1},
    {"GL_PIXEL_UNPACK_BUFFER_BINDING", GL_PIXEL_UNPACK_BUFFER_BINDING, 1},
    {"GL_DRAW_INDIRECT_BUFFER_BINDING", GL_DRAW_INDIRECT_BUFFER_BINDING, 1},
    {"GL_COPY_READ_BUFFER_BINDING", GL_COPY_READ_BUFFER_BINDING, 1},
    {"GL_COPY_WRITE_BUFFER_BINDING", GL_COPY_WRITE_BUFFER_BINDING, 1},
    {"GL_TRANSFORM_FEEDBACK_BINDING", GL_TRANSFORM_FEEDBACK_BINDING, 1},
    {"GL_TRANSFORM_FEEDBACK_BUFFER_BINDING", GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, 1},
    {"GL_POLYGON_MODE", GL_POLYGON_MODE, 2},
    {"GL_CULL_FACE", GL_CULL_FACE, 1},
    {"GL_CULL_FACE_MODE", GL_CULL_FACE_MODE, 1},
    {"GL_FRONT_FACE", GL_FRONT_FACE, 1},
    {"GL_BLEND", GL_BLEND, 1},
    {"GL_BLEND_EQUATION_RGB", GL_BLEND_EQUATION_RGB, 1},
    {"GL_BLEND_EQUATION_ALPHA", GL_BLEND_EQUATION_ALPHA, 1},
    {"GL_BLEND_SRC_RGB", GL_BLEND_SRC_RGB, 1},
    {"GL_BLEND_DST_RGB", GL_BLEND_DST_RGB, 1},
    {"GL_BLEND_SRC_ALPHA", GL_BLEND_SRC_ALPHA, 1},
    {"GL_BLEND_DST_ALPHA", GL_BLEND_DST_ALPHA, 1},
    {"GL_DEPTH_TEST", GL_DEPTH_TEST, 1},
    {"GL_DEPTH_WRITEMASK", GL_DEPTH_WRITEMASK, 1},
    {"GL_DEPTH_FUNC", GL_DEPTH_FUNC, 1},
    {"GL_STENCIL_TEST", GL_STENCIL_TEST, 1},
    {"GL_SCISSOR_TEST", GL_SCISSOR_TEST, 1},
    {"GL_COLOR_WRITEMASK", GL_COLOR_WRITEMASK, 4},
    {"GL_FRAMEBUFFER_SRGB", GL_FRAMEBUFFER_SRGB, 1},
    {"GL_PACK_ALIGNMENT", GL_PACK_ALIGNMENT, 1},
    {"GL_UNPACK_ALIGNMENT", GL_UNPACK_ALIGNMENT, 1},
};

struct TextureTarget {
    const char* name;
    GLenum binding;
};
const TextureTarget kTextureTargets[] = {
    {"GL_TEXTURE_BINDING_2D", GL_TEXTURE_BINDING_2D},
    {"GL_TEXTURE_BINDING_2D_ARRAY", GL_TEXTURE_BINDING_2D_ARRAY},
    {"GL_TEXTURE_BINDING_3D", GL_TEXTURE_BINDING_3D},
    {"GL_TEXTURE_BINDING_CUBE_MAP", GL_TEXTURE_BINDING_CUBE_MAP},
    {"GL_TEXTURE_BINDING_RECTANGLE", GL_TEXTURE_BINDING_RECTANGLE},
    {"GL_SAMPLER_BINDING", GL_SAMPLER_BINDING},
};

std::string Join(const std::vector<GLint>& v) {
    std::ostringstream s;
    for (std::size_t i = 0; i < v.size(); ++i) s << (i ? " " : "") << v[i];
    return s.str();
}

}  // namespace

GLStateSnapshot GLStateSnapshot::Capture() {
    GLStateSnapshot snap;
    for (const Entry& e : kEntries) {
        // Prefilled so an entry a driver answers with fewer values (GL_POLYGON_MODE: one value on
        // some core drivers, two on others) still compares equal with itself.
        std::vector<GLint> values(static_cast<std::size_t>(e.count), -12345);
        if (e.pname == GL_COLOR_WRITEMASK || e.pname == GL_DEPTH_WRITEMASK) {
            GLboolean b[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
            glGetBooleanv(e.pname, b);
            for (int i = 0; i < e.count; ++i) values[static_cast<std::size_t>(i)] = b[i];
        } else if (e.pname == GL_CULL_FACE || e.pname == GL_BLEND || e.pname == GL_DEPTH_TEST ||
                   e.pname == GL_STENCIL_TEST || e.pname == GL_SCISSOR_TEST ||
                   e.pname == GL_FRAMEBUFFER_SRGB) {
            values[0] = glIsEnabled(e.pname);
        } else {
            glGetIntegerv(e.pname, values.data());
        }
        snap.entries_.emplace_back(e.name, std::move(values));
    }
    GLint active = GL_TEXTURE0, units = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    for (const TextureTarget& t : kTextureTargets) {
        std::vector<GLint> perUnit(static_cast<std::size_t>(units), 0);
        for (GLint u = 0; u < units; ++u) {
            glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + u));
            glGetIntegerv(t.binding, &perUnit[static_cast<std::size_t>(u)]);
        }
        snap.entries_.emplace_back(std::string(t.name) + " (every unit)", std::move(perUnit));
    }
    glActiveTexture(static_cast<GLenum>(active));
    return snap;
}

std::string GLStateSnapshot::DiffFrom(const GLStateSnapshot& before) const {
    std::ostringstream out;
    for (std::size_t i = 0; i < entries_.size() && i < before.entries_.size(); ++i) {
        const auto& now = entries_[i].second;
        const auto& then = before.entries_[i].second;
        if (now == then) continue;
        if (now.size() > 8) {
            // Per-unit lists: name the units that changed.
            for (std::size_t u = 0; u < now.size() && u < then.size(); ++u) {
                if (now[u] != then[u]) {
                    out << entries_[i].first << " unit " << u << ": " << then[u] << " -> " << now[u] << "\n";
                }
            }
        } else {
            out << entries_[i].first << ": " << Join(then) << " -> " << Join(now) << "\n";
        }
    }
    return out.str();
}

std::vector<GLint> GLStateSnapshot::Get(const std::string& name) const {
    for (const auto& e : entries_) {
        if (e.first == name) return e.second;
    }
    return {};
}

int GLNameCounts::Total() const {
    return textures + framebuffers + renderbuffers + buffers + vertexArrays + programs + shaders + queries +
           samplers;
}

std::string GLNameCounts::ToString() const {
    std::ostringstream s;
    s << "textures " << textures << ", framebuffers " << framebuffers << ", renderbuffers " << renderbuffers
      << ", buffers " << buffers << ", vertex arrays " << vertexArrays << ", programs " << programs
      << ", shaders " << shaders << ", queries " << queries << ", samplers " << samplers;
    return s.str();
}

bool GLNameCounts::operator==(const GLNameCounts& o) const {
    return textures == o.textures && framebuffers == o.framebuffers && renderbuffers == o.renderbuffers &&
           buffers == o.buffers && vertexArrays == o.vertexArrays && programs == o.programs &&
           shaders == o.shaders && queries == o.queries && samplers == o.samplers;
}

GLNameCounts CountLiveGLNames(GLuint maxName) {
    GLNameCounts c;
    for (GLuint n = 1; n <= maxName; ++n) {
        c.textures += glIsTexture(n) == GL_TRUE;
        c.framebuffers += glIsFramebuffer(n) == GL_TRUE;
        c.renderbuffers += glIsRenderbuffer(n) == GL_TRUE;
        c.buffers += glIsBuffer(n) == GL_TRUE;
        c.vertexArrays += glIsVertexArray(n) == GL_TRUE;
        c.programs += glIsProgram(n) == GL_TRUE;
        c.shaders += glIsShader(n) == GL_TRUE;
        c.queries += glIsQuery(n) == GL_TRUE;
        c.samplers += glIsSampler(n) == GL_TRUE;
    }
    return c;
}

}  // namespace zelhost

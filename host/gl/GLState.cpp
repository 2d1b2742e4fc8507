#include "host/gl/GLState.h"

#include <cstring>
#include <sstream>

namespace zelhost {
namespace {

enum class Kind { Integer, Boolean, Enabled, Float };

struct Entry {
    const char* name;
    GLenum pname;
    int count;
    Kind kind;
};

// What a host hands over and expects back: bindings, switches, per-face stencil, blending, masks,
// clear values and every pixel-store field (a plug-in that changes one breaks the host's next
// upload or read-back). Framebuffer-owned state (draw buffers, read buffer) belongs to the
// framebuffer object, not to the context, and is not listed.
#define ZEL_INT(name, n) \
    { #name, name, n, Kind::Integer }
#define ZEL_BOOL(name, n) \
    { #name, name, n, Kind::Boolean }
#define ZEL_ON(name) \
    { #name, name, 1, Kind::Enabled }
#define ZEL_FLOAT(name, n) \
    { #name, name, n, Kind::Float }
const Entry kEntries[] = {
    ZEL_INT(GL_DRAW_FRAMEBUFFER_BINDING, 1),
    ZEL_INT(GL_READ_FRAMEBUFFER_BINDING, 1),
    ZEL_INT(GL_RENDERBUFFER_BINDING, 1),
    ZEL_INT(GL_VIEWPORT, 4),
    ZEL_FLOAT(GL_DEPTH_RANGE, 2),
    ZEL_INT(GL_CURRENT_PROGRAM, 1),
    ZEL_INT(GL_PROGRAM_PIPELINE_BINDING, 1),
    ZEL_INT(GL_ACTIVE_TEXTURE, 1),
    ZEL_INT(GL_VERTEX_ARRAY_BINDING, 1),
    ZEL_INT(GL_ARRAY_BUFFER_BINDING, 1),
    ZEL_INT(GL_ELEMENT_ARRAY_BUFFER_BINDING, 1),
    ZEL_INT(GL_UNIFORM_BUFFER_BINDING, 1),
    ZEL_INT(GL_PIXEL_PACK_BUFFER_BINDING, 1),
    ZEL_INT(GL_PIXEL_UNPACK_BUFFER_BINDING, 1),
    ZEL_INT(GL_DRAW_INDIRECT_BUFFER_BINDING, 1),
    ZEL_INT(GL_COPY_READ_BUFFER_BINDING, 1),
    ZEL_INT(GL_COPY_WRITE_BUFFER_BINDING, 1),
    ZEL_INT(GL_TEXTURE_BUFFER_BINDING, 1),
    ZEL_INT(GL_TRANSFORM_FEEDBACK_BINDING, 1),
    ZEL_INT(GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, 1),
    ZEL_ON(GL_RASTERIZER_DISCARD),
    ZEL_INT(GL_POLYGON_MODE, 2),
    ZEL_ON(GL_POLYGON_OFFSET_FILL),
    ZEL_ON(GL_CULL_FACE),
    ZEL_INT(GL_CULL_FACE_MODE, 1),
    ZEL_INT(GL_FRONT_FACE, 1),
    ZEL_ON(GL_PRIMITIVE_RESTART),
    ZEL_INT(GL_PRIMITIVE_RESTART_INDEX, 1),
    ZEL_ON(GL_PRIMITIVE_RESTART_FIXED_INDEX),
    ZEL_ON(GL_PROGRAM_POINT_SIZE),
    ZEL_FLOAT(GL_POINT_SIZE, 1),
    ZEL_FLOAT(GL_LINE_WIDTH, 1),
    ZEL_ON(GL_DEPTH_CLAMP),
    ZEL_ON(GL_MULTISAMPLE),
    ZEL_ON(GL_SAMPLE_ALPHA_TO_COVERAGE),
    ZEL_ON(GL_SAMPLE_COVERAGE),
    ZEL_ON(GL_DITHER),
    ZEL_ON(GL_COLOR_LOGIC_OP),
    ZEL_ON(GL_TEXTURE_CUBE_MAP_SEAMLESS),
    ZEL_ON(GL_BLEND),
    ZEL_INT(GL_BLEND_EQUATION_RGB, 1),
    ZEL_INT(GL_BLEND_EQUATION_ALPHA, 1),
    ZEL_INT(GL_BLEND_SRC_RGB, 1),
    ZEL_INT(GL_BLEND_DST_RGB, 1),
    ZEL_INT(GL_BLEND_SRC_ALPHA, 1),
    ZEL_INT(GL_BLEND_DST_ALPHA, 1),
    ZEL_FLOAT(GL_BLEND_COLOR, 4),
    ZEL_ON(GL_DEPTH_TEST),
    ZEL_BOOL(GL_DEPTH_WRITEMASK, 1),
    ZEL_INT(GL_DEPTH_FUNC, 1),
    ZEL_ON(GL_STENCIL_TEST),
    ZEL_INT(GL_STENCIL_FUNC, 1),
    ZEL_INT(GL_STENCIL_REF, 1),
    ZEL_INT(GL_STENCIL_VALUE_MASK, 1),
    ZEL_INT(GL_STENCIL_WRITEMASK, 1),
    ZEL_INT(GL_STENCIL_FAIL, 1),
    ZEL_INT(GL_STENCIL_PASS_DEPTH_FAIL, 1),
    ZEL_INT(GL_STENCIL_PASS_DEPTH_PASS, 1),
    ZEL_INT(GL_STENCIL_BACK_FUNC, 1),
    ZEL_INT(GL_STENCIL_BACK_REF, 1),
    ZEL_INT(GL_STENCIL_BACK_VALUE_MASK, 1),
    ZEL_INT(GL_STENCIL_BACK_WRITEMASK, 1),
    ZEL_INT(GL_STENCIL_BACK_FAIL, 1),
    ZEL_INT(GL_STENCIL_BACK_PASS_DEPTH_FAIL, 1),
    ZEL_INT(GL_STENCIL_BACK_PASS_DEPTH_PASS, 1),
    ZEL_ON(GL_SCISSOR_TEST),
    ZEL_INT(GL_SCISSOR_BOX, 4),
    ZEL_BOOL(GL_COLOR_WRITEMASK, 4),
    ZEL_FLOAT(GL_COLOR_CLEAR_VALUE, 4),
    ZEL_FLOAT(GL_DEPTH_CLEAR_VALUE, 1),
    ZEL_INT(GL_STENCIL_CLEAR_VALUE, 1),
    ZEL_ON(GL_FRAMEBUFFER_SRGB),
    ZEL_BOOL(GL_PACK_SWAP_BYTES, 1),
    ZEL_BOOL(GL_PACK_LSB_FIRST, 1),
    ZEL_INT(GL_PACK_ROW_LENGTH, 1),
    ZEL_INT(GL_PACK_IMAGE_HEIGHT, 1),
    ZEL_INT(GL_PACK_SKIP_ROWS, 1),
    ZEL_INT(GL_PACK_SKIP_PIXELS, 1),
    ZEL_INT(GL_PACK_SKIP_IMAGES, 1),
    ZEL_INT(GL_PACK_ALIGNMENT, 1),
    ZEL_BOOL(GL_UNPACK_SWAP_BYTES, 1),
    ZEL_BOOL(GL_UNPACK_LSB_FIRST, 1),
    ZEL_INT(GL_UNPACK_ROW_LENGTH, 1),
    ZEL_INT(GL_UNPACK_IMAGE_HEIGHT, 1),
    ZEL_INT(GL_UNPACK_SKIP_ROWS, 1),
    ZEL_INT(GL_UNPACK_SKIP_PIXELS, 1),
    ZEL_INT(GL_UNPACK_SKIP_IMAGES, 1),
    ZEL_INT(GL_UNPACK_ALIGNMENT, 1),
};
#undef ZEL_INT
#undef ZEL_BOOL
#undef ZEL_ON
#undef ZEL_FLOAT

// Every texture target a unit has, and the sampler object bound to it.
struct TextureTarget {
    const char* name;
    GLenum binding;
};
const TextureTarget kTextureTargets[] = {
    {"GL_TEXTURE_BINDING_1D", GL_TEXTURE_BINDING_1D},
    {"GL_TEXTURE_BINDING_1D_ARRAY", GL_TEXTURE_BINDING_1D_ARRAY},
    {"GL_TEXTURE_BINDING_2D", GL_TEXTURE_BINDING_2D},
    {"GL_TEXTURE_BINDING_2D_ARRAY", GL_TEXTURE_BINDING_2D_ARRAY},
    {"GL_TEXTURE_BINDING_2D_MULTISAMPLE", GL_TEXTURE_BINDING_2D_MULTISAMPLE},
    {"GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY", GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY},
    {"GL_TEXTURE_BINDING_3D", GL_TEXTURE_BINDING_3D},
    {"GL_TEXTURE_BINDING_CUBE_MAP", GL_TEXTURE_BINDING_CUBE_MAP},
    {"GL_TEXTURE_BINDING_CUBE_MAP_ARRAY", GL_TEXTURE_BINDING_CUBE_MAP_ARRAY},
    {"GL_TEXTURE_BINDING_RECTANGLE", GL_TEXTURE_BINDING_RECTANGLE},
    {"GL_TEXTURE_BINDING_BUFFER", GL_TEXTURE_BINDING_BUFFER},
    {"GL_SAMPLER_BINDING", GL_SAMPLER_BINDING},
};

std::string Join(const std::vector<GLint>& v, bool floats) {
    std::ostringstream s;
    for (std::size_t i = 0; i < v.size(); ++i) {
        s << (i ? " " : "");
        if (floats) {
            float f;
            std::memcpy(&f, &v[i], 4);
            s << f;
        } else {
            s << v[i];
        }
    }
    return s.str();
}

}  // namespace

GLStateSnapshot GLStateSnapshot::Capture() {
    GLStateSnapshot snap;
    for (const Entry& e : kEntries) {
        // Prefilled so an entry a driver answers with fewer values (GL_POLYGON_MODE: one value on
        // some core drivers, two on others) still compares equal with itself.
        std::vector<GLint> values(static_cast<std::size_t>(e.count), -12345);
        switch (e.kind) {
            case Kind::Boolean: {
                GLboolean b[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
                glGetBooleanv(e.pname, b);
                for (int i = 0; i < e.count; ++i) values[static_cast<std::size_t>(i)] = b[i];
                break;
            }
            case Kind::Enabled:
                values[0] = glIsEnabled(e.pname);
                break;
            case Kind::Float: {
                // Kept as bit patterns: equal floats compare equal, and the text shows the number.
                GLfloat f[4] = {0, 0, 0, 0};
                glGetFloatv(e.pname, f);
                for (int i = 0; i < e.count; ++i) std::memcpy(&values[static_cast<std::size_t>(i)], &f[i], 4);
                break;
            }
            case Kind::Integer:
                glGetIntegerv(e.pname, values.data());
                break;
        }
        snap.entries_.emplace_back(e.name, std::move(values));
        snap.floats_.push_back(e.kind == Kind::Float);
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
        snap.floats_.push_back(false);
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
            const bool f = i < floats_.size() && floats_[i];
            out << entries_[i].first << ": " << Join(then, f) << " -> " << Join(now, f) << "\n";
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

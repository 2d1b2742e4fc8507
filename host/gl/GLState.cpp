#include "host/gl/GLState.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace zelhost {
namespace {

// Enum: integers a reader knows by name (GL_ONE_MINUS_SRC_ALPHA, not 771).
enum class Kind { Integer, Boolean, Enabled, Float, Enum };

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
#define ZEL_ENUM(name, n) \
    { #name, name, n, Kind::Enum }
const Entry kEntries[] = {
    ZEL_INT(GL_DRAW_FRAMEBUFFER_BINDING, 1),
    ZEL_INT(GL_READ_FRAMEBUFFER_BINDING, 1),
    ZEL_INT(GL_RENDERBUFFER_BINDING, 1),
    ZEL_INT(GL_VIEWPORT, 4),
    ZEL_FLOAT(GL_DEPTH_RANGE, 2),
    ZEL_INT(GL_CURRENT_PROGRAM, 1),
    ZEL_INT(GL_PROGRAM_PIPELINE_BINDING, 1),
    ZEL_ENUM(GL_ACTIVE_TEXTURE, 1),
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
    ZEL_ENUM(GL_POLYGON_MODE, 2),
    ZEL_ON(GL_POLYGON_OFFSET_FILL),
    ZEL_ON(GL_CULL_FACE),
    ZEL_ENUM(GL_CULL_FACE_MODE, 1),
    ZEL_ENUM(GL_FRONT_FACE, 1),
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
    ZEL_ENUM(GL_BLEND_EQUATION_RGB, 1),
    ZEL_ENUM(GL_BLEND_EQUATION_ALPHA, 1),
    ZEL_ENUM(GL_BLEND_SRC_RGB, 1),
    ZEL_ENUM(GL_BLEND_DST_RGB, 1),
    ZEL_ENUM(GL_BLEND_SRC_ALPHA, 1),
    ZEL_ENUM(GL_BLEND_DST_ALPHA, 1),
    ZEL_FLOAT(GL_BLEND_COLOR, 4),
    ZEL_ON(GL_DEPTH_TEST),
    ZEL_BOOL(GL_DEPTH_WRITEMASK, 1),
    ZEL_ENUM(GL_DEPTH_FUNC, 1),
    ZEL_ON(GL_STENCIL_TEST),
    ZEL_ENUM(GL_STENCIL_FUNC, 1),
    ZEL_INT(GL_STENCIL_REF, 1),
    ZEL_INT(GL_STENCIL_VALUE_MASK, 1),
    ZEL_INT(GL_STENCIL_WRITEMASK, 1),
    ZEL_ENUM(GL_STENCIL_FAIL, 1),
    ZEL_ENUM(GL_STENCIL_PASS_DEPTH_FAIL, 1),
    ZEL_ENUM(GL_STENCIL_PASS_DEPTH_PASS, 1),
    ZEL_ENUM(GL_STENCIL_BACK_FUNC, 1),
    ZEL_INT(GL_STENCIL_BACK_REF, 1),
    ZEL_INT(GL_STENCIL_BACK_VALUE_MASK, 1),
    ZEL_INT(GL_STENCIL_BACK_WRITEMASK, 1),
    ZEL_ENUM(GL_STENCIL_BACK_FAIL, 1),
    ZEL_ENUM(GL_STENCIL_BACK_PASS_DEPTH_FAIL, 1),
    ZEL_ENUM(GL_STENCIL_BACK_PASS_DEPTH_PASS, 1),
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
#undef ZEL_ENUM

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

struct EnumName {
    GLenum value;
    const char* name;
};
// The values the enum entries above take: blend factors and equations, comparison functions,
// stencil operations, faces, polygon modes. Texture units are named apart (GL_TEXTUREn).
#define ZEL_NAME(e) \
    { e, #e }
const EnumName kEnumNames[] = {
    ZEL_NAME(GL_ZERO),
    ZEL_NAME(GL_ONE),
    ZEL_NAME(GL_SRC_COLOR),
    ZEL_NAME(GL_ONE_MINUS_SRC_COLOR),
    ZEL_NAME(GL_SRC_ALPHA),
    ZEL_NAME(GL_ONE_MINUS_SRC_ALPHA),
    ZEL_NAME(GL_DST_ALPHA),
    ZEL_NAME(GL_ONE_MINUS_DST_ALPHA),
    ZEL_NAME(GL_DST_COLOR),
    ZEL_NAME(GL_ONE_MINUS_DST_COLOR),
    ZEL_NAME(GL_SRC_ALPHA_SATURATE),
    ZEL_NAME(GL_CONSTANT_COLOR),
    ZEL_NAME(GL_ONE_MINUS_CONSTANT_COLOR),
    ZEL_NAME(GL_CONSTANT_ALPHA),
    ZEL_NAME(GL_ONE_MINUS_CONSTANT_ALPHA),
    ZEL_NAME(GL_SRC1_COLOR),
    ZEL_NAME(GL_SRC1_ALPHA),
    ZEL_NAME(GL_ONE_MINUS_SRC1_COLOR),
    ZEL_NAME(GL_ONE_MINUS_SRC1_ALPHA),
    ZEL_NAME(GL_FUNC_ADD),
    ZEL_NAME(GL_FUNC_SUBTRACT),
    ZEL_NAME(GL_FUNC_REVERSE_SUBTRACT),
    ZEL_NAME(GL_MIN),
    ZEL_NAME(GL_MAX),
    ZEL_NAME(GL_NEVER),
    ZEL_NAME(GL_LESS),
    ZEL_NAME(GL_EQUAL),
    ZEL_NAME(GL_LEQUAL),
    ZEL_NAME(GL_GREATER),
    ZEL_NAME(GL_NOTEQUAL),
    ZEL_NAME(GL_GEQUAL),
    ZEL_NAME(GL_ALWAYS),
    ZEL_NAME(GL_KEEP),
    ZEL_NAME(GL_REPLACE),
    ZEL_NAME(GL_INCR),
    ZEL_NAME(GL_DECR),
    ZEL_NAME(GL_INVERT),
    ZEL_NAME(GL_INCR_WRAP),
    ZEL_NAME(GL_DECR_WRAP),
    ZEL_NAME(GL_FRONT),
    ZEL_NAME(GL_BACK),
    ZEL_NAME(GL_FRONT_AND_BACK),
    ZEL_NAME(GL_CW),
    ZEL_NAME(GL_CCW),
    ZEL_NAME(GL_POINT),
    ZEL_NAME(GL_LINE),
    ZEL_NAME(GL_FILL),
    ZEL_NAME(GL_NO_ERROR),
    ZEL_NAME(GL_INVALID_ENUM),
    ZEL_NAME(GL_INVALID_VALUE),
    ZEL_NAME(GL_INVALID_OPERATION),
    ZEL_NAME(GL_STACK_OVERFLOW),
    ZEL_NAME(GL_STACK_UNDERFLOW),
    ZEL_NAME(GL_OUT_OF_MEMORY),
    ZEL_NAME(GL_INVALID_FRAMEBUFFER_OPERATION),
};
#undef ZEL_NAME

// What a value the driver did not write keeps (see Capture).
constexpr GLint kUnanswered = -12345;

std::string Join(const std::vector<GLint>& v, Kind kind, const char* entry) {
    std::ostringstream s;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == kUnanswered && kind != Kind::Float) continue;
        s << (i ? " " : "");
        if (kind == Kind::Float) {
            float f;
            std::memcpy(&f, &v[i], 4);
            s << f;
        } else if (kind == Kind::Enum && std::strcmp(entry, "GL_ACTIVE_TEXTURE") == 0 &&
                   v[i] >= GL_TEXTURE0) {
            s << "GL_TEXTURE" << v[i] - GL_TEXTURE0;
        } else if (kind == Kind::Enum) {
            s << GLEnumName(static_cast<GLenum>(v[i]));
        } else {
            s << v[i];
        }
    }
    return s.str();
}

}  // namespace

std::string GLEnumName(GLenum value) {
    for (const EnumName& n : kEnumNames)
        if (n.value == value) return n.name;
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", value);
    return buf;
}

GLStateSnapshot GLStateSnapshot::Capture() {
    GLStateSnapshot snap;
    for (const Entry& e : kEntries) {
        // Prefilled so an entry a driver answers with fewer values (GL_POLYGON_MODE: one value on
        // some core drivers, two on others) still compares equal with itself.
        std::vector<GLint> values(static_cast<std::size_t>(e.count), kUnanswered);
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
            case Kind::Enum:
                glGetIntegerv(e.pname, values.data());
                break;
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

std::vector<GLStateChange> GLStateSnapshot::Changes(const GLStateSnapshot& before) const {
    std::vector<GLStateChange> out;
    constexpr std::size_t kListed = sizeof kEntries / sizeof kEntries[0];
    for (std::size_t i = 0; i < entries_.size() && i < before.entries_.size(); ++i) {
        const auto& now = entries_[i].second;
        const auto& then = before.entries_[i].second;
        if (now == then) continue;
        if (i >= kListed) {
            // Per-unit lists: name the units that changed.
            for (std::size_t u = 0; u < now.size() && u < then.size(); ++u)
                if (now[u] != then[u])
                    out.push_back({entries_[i].first + " unit " + std::to_string(u), std::to_string(then[u]),
                                   std::to_string(now[u])});
        } else {
            const Entry& e = kEntries[i];
            out.push_back({entries_[i].first, Join(then, e.kind, e.name), Join(now, e.kind, e.name)});
        }
    }
    return out;
}

std::string GLStateSnapshot::DiffFrom(const GLStateSnapshot& before) const {
    std::string out;
    for (const GLStateChange& c : Changes(before)) out += c.Text() + "\n";
    return out;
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

GLuint NewestGLName() {
    GLuint newest = 0, n = 0;
    auto take = [&](GLuint name) { newest = std::max(newest, name); };
    glGenTextures(1, &n);
    take(n);
    glDeleteTextures(1, &n);
    glGenFramebuffers(1, &n);
    take(n);
    glDeleteFramebuffers(1, &n);
    glGenRenderbuffers(1, &n);
    take(n);
    glDeleteRenderbuffers(1, &n);
    glGenBuffers(1, &n);
    take(n);
    glDeleteBuffers(1, &n);
    glGenVertexArrays(1, &n);
    take(n);
    glDeleteVertexArrays(1, &n);
    glGenQueries(1, &n);
    take(n);
    glDeleteQueries(1, &n);
    glGenSamplers(1, &n);
    take(n);
    glDeleteSamplers(1, &n);
    // Programs and shaders share one range.
    n = glCreateProgram();
    take(n);
    glDeleteProgram(n);
    return newest;
}

}  // namespace zelhost

// The GL state a host hands to a plug-in and expects back unchanged, recorded as named integer
// lists so a difference reads as "GL_VIEWPORT: 0 0 64 32 -> 0 0 16 16".
//
//   const auto before = zelhost::GLStateSnapshot::Capture();
//   plugMain(FF_PROCESS_OPENGL, ...);
//   const std::string diff = zelhost::GLStateSnapshot::Capture().DiffFrom(before);
//
// CountLiveGLNames() is the outside leak check: it asks the context which names are live objects,
// so it needs no cooperation from the code under test. Both serve the tests and zel-render --check.
#pragma once

#include <GL/glew.h>

#include <string>
#include <utility>
#include <vector>

namespace zelhost {

// One entry (or one texture unit of a per-unit entry) that differs between two snapshots, its
// values as text: numbers, or names for enums ("GL_ONE -> GL_SRC_ALPHA").
struct GLStateChange {
    std::string item;      // "GL_BLEND_SRC_RGB", "GL_TEXTURE_BINDING_2D (every unit) unit 5"
    std::string from, to;  // "GL_ONE", "GL_SRC_ALPHA"
    std::string Text() const { return item + ": " + from + " -> " + to; }
};

// "GL_INVALID_VALUE", "GL_ONE_MINUS_SRC_ALPHA"; hexadecimal ("0x1234") for a value it does not know.
std::string GLEnumName(GLenum value);

class GLStateSnapshot {
public:
    // Reads the state of the current context. Capturing changes nothing: the active texture unit
    // is walked over every unit and put back.
    static GLStateSnapshot Capture();

    // Every differing entry, in a fixed order (per-unit entries unit by unit).
    std::vector<GLStateChange> Changes(const GLStateSnapshot& before) const;
    // One line per change, "NAME: before -> after"; empty when equal.
    std::string DiffFrom(const GLStateSnapshot& before) const;
    // The recorded values of one entry (empty when unknown), e.g. Get("GL_VIEWPORT").
    std::vector<GLint> Get(const std::string& name) const;

    const std::vector<std::pair<std::string, std::vector<GLint>>>& Entries() const { return entries_; }

private:
    // The listed entries in their table's order, then the per-unit texture and sampler lists.
    std::vector<std::pair<std::string, std::vector<GLint>>> entries_;
};

// Live GL objects of each kind among names 1..maxName of the current context.
struct GLNameCounts {
    int textures = 0, framebuffers = 0, renderbuffers = 0, buffers = 0, vertexArrays = 0, programs = 0,
        shaders = 0, queries = 0, samplers = 0;
    int Total() const;
    std::string ToString() const;
    bool operator==(const GLNameCounts& o) const;
    bool operator!=(const GLNameCounts& o) const { return !(*this == o); }
};
GLNameCounts CountLiveGLNames(GLuint maxName = 4096);
// The newest name the current context gives out, of any kind above: one of each is made and
// deleted to see. Mesa counts names up over a context's life rather than reusing them, so after
// many objects came and went a walk to a fixed bound misses the newest ones; walk to this instead.
GLuint NewestGLName();

}  // namespace zelhost

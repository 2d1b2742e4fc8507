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

class GLStateSnapshot {
public:
    // Reads the state of the current context. Capturing changes nothing: the active texture unit
    // is walked over every unit and put back.
    static GLStateSnapshot Capture();

    // One line per differing entry, "NAME: before -> after"; empty when equal.
    std::string DiffFrom(const GLStateSnapshot& before) const;
    // The recorded values of one entry (empty when unknown), e.g. Get("GL_VIEWPORT").
    std::vector<GLint> Get(const std::string& name) const;

    const std::vector<std::pair<std::string, std::vector<GLint>>>& Entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, std::vector<GLint>>> entries_;
    std::vector<bool> floats_;  // per entry: the values are float bit patterns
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

}  // namespace zelhost

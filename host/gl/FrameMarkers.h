// The debug markers our hosts put around every plugMain frame call (code 17), so that a frame can
// be cut out of a GL trace (apitrace and the like record them) and the GL call counter
// (zel-render --gl-stats) knows which calls the plug-in made in which frame:
//
//   glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, id = N,
//                        GL_DEBUG_SEVERITY_NOTIFICATION, -1, "plugMain frame N begin")
//   plugMain(FF_PROCESS_OPENGL, …)
//   … the same with "plugMain frame N end"
//
// N counts the frame calls of one instance from 0, so in zel-render it is the frame number.
// Inserted markers change no state a plug-in can read (a debug group would: its depth, and a pop
// drops the message settings made inside it) and leave no error behind; they are sent only
// where the context has KHR_debug (GL 4.3 or the extension).
//
// No GL header here: the counter, which defines the GL functions itself, reads these too.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

namespace zelhost {

inline std::string FrameMarkerText(bool begin, unsigned frame) {
    return "plugMain frame " + std::to_string(frame) + (begin ? " begin" : " end");
}

// True when `text` (`length` bytes, or up to its zero when negative) is one of the markers above.
inline bool ParseFrameMarker(const char* text, int length, bool& begin, unsigned& frame) {
    if (!text) return false;
    const std::string s = length < 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(length));
    unsigned n = 0;
    char word[8] = {};
    int used = 0;
    if (std::sscanf(s.c_str(), "plugMain frame %u %7s%n", &n, word, &used) != 2 ||
        used != static_cast<int>(s.size()))
        return false;
    if (std::strcmp(word, "begin") != 0 && std::strcmp(word, "end") != 0) return false;
    if (s != FrameMarkerText(word[0] == 'b', n)) return false;  // no sign, spaces or leading zeros
    begin = word[0] == 'b';
    frame = n;
    return true;
}

}  // namespace zelhost

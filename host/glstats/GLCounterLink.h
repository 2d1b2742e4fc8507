// zel-render's side of the GL call counter (host/glstats/counter, libzel-glcount.so beside the
// executable): putting it into the process and reading its records. The counter has to be loaded
// before any GL library to stand between the plug-in and the driver, so a process without it runs
// itself again with the counter in LD_PRELOAD; the environment is then put back as it was, so
// nothing this process starts gets the counter.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/glstats/GLStats.h"

namespace zelhost {

// True when the counter is in this process.
bool GLCounterPresent();

// When the counter is in this process: true. Otherwise runs this program again, with the same
// arguments, with the counter preloaded (and does not return), or answers false with `error`
// when that cannot be done (no counter beside the executable, or it would not load).
bool EnsureGLCounter(std::string& error);

// Forgets all records (before a new session: a new context reuses object names) and says which
// frame number is logged call by call (-1: none). No-ops without the counter.
void ResetGLCounter(int loggedFrame);

// The record of the frame with this number (the last one, if several instances had one).
bool ReadGLFrame(unsigned frame, GLFrameStats& out, std::string& error);

}  // namespace zelhost

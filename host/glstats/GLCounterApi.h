// The C interface of the GL call counter (host/glstats/counter, built as libzel-glcount.so and
// preloaded into zel-render --gl-stats). zel-render finds these with dlsym when the counter is
// in its process; nothing else links against them.
//
// The counter counts the calls made between the frame markers of host/gl/FrameMarkers.h and
// keeps one record per marked frame:
//   {"frame": N,
//    "counts": {"calls": …, "draws": …, "queries": …, …},   (the keys of GLFrameStats.h)
//    "queries": {"glGetIntegerv(GL_VIEWPORT)": 2, "glGetUniformLocation": 40, …},
//    "functions": {"glBindTexture": 12, …},
//    "log": ["glBindTexture(GL_TEXTURE_2D, 5)", …]}      (only for the frame asked to log)
#pragma once

extern "C" {
// 1 while the record format above holds.
typedef int (*ZelGLCountVersionFn)(void);
// Forgets every record and what the counter knows of programs' uniform values (a new context
// may reuse the names).
typedef void (*ZelGLCountResetFn)(void);
// Every call of frames with this number is also written into their record's "log" (-1: none).
typedef void (*ZelGLCountLogFrameFn)(int frame);
// The record of the last marked frame with this number as JSON, or null when there was none.
// The text stays valid until the next call of this function.
typedef const char* (*ZelGLCountFrameFn)(unsigned frame);
}

#define ZEL_GLCOUNT_VERSION "zel_glcount_version"
#define ZEL_GLCOUNT_RESET "zel_glcount_reset"
#define ZEL_GLCOUNT_LOG_FRAME "zel_glcount_log_frame"
#define ZEL_GLCOUNT_FRAME "zel_glcount_frame"

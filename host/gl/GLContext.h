// The host's own GL context type: EGL (surfaceless) on Linux, WGL on Windows.
#pragma once

#ifdef _WIN32
#include "host/gl/WglContext.h"
namespace zelhost {
using HostGLContext = WglContext;
}
#else
#include "host/gl/EglContext.h"
namespace zelhost {
using HostGLContext = EglContext;
}
#endif

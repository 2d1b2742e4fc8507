// The host's own GL context type: EGL (surfaceless) on Linux, WGL on Windows.
#pragma once

#ifdef _WIN32
#include "host/WglContext.h"
namespace zelhost {
using HostGLContext = WglContext;
}
#else
#include "host/EglContext.h"
namespace zelhost {
using HostGLContext = EglContext;
}
#endif

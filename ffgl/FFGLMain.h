// The plugMain dispatch of our FFGL layer, as a plain function so the plug-in module's exported
// entry point stays one line and tests can reach the same code.
//
// Process-wide state kept here (single host rendering thread, no locks): the prototype instance
// that answers instance-less queries, the registry of live instances (every instance id a host
// passes is checked against it before use), the latched GL entry-point load and the host's log
// callback.
#pragma once

#include <cstddef>

#include "ffgl/FFGL.h"

namespace ffgl {

// Answers one host call. Never throws; every failure answers FF_FAIL (or a null pointer for the
// calls whose answer is a pointer), with all 8 bytes of the result defined.
FFMixed Dispatch(FFUInt32 functionCode, FFMixed input, FFInstanceID instance);

// Stored for the life of the process and otherwise unused: the plug-in writes no log of its own.
void SetLogCallback(FFLogCallbackFn callback);
FFLogCallbackFn GetLogCallback();

// Loads the GL entry points (GLEW) on the first call of the process; the outcome, success or
// failure, is latched. Needs a current GL context on that first call.
bool LoadGLEntryPointsOnce();

// Introspection for tests and diagnostics.
std::size_t LiveInstanceCount();
bool HasPrototype();

}  // namespace ffgl

// NaN-safe maths for effect programs. Effect code (the common library, the effect's own source and
// the wrapper main) is rewritten so that its smoothstep, normalize, sqrt, pow, atan, log2 and log
// calls land on these fx versions instead (framework/ProgramAssembly.h). GLSL leaves the builtins
// undefined for a negative pow base, a zero-width smoothstep, atan(0, 0) or normalize of a zero
// vector, and llvmpipe as well as real drivers then answer NaN, which a premultiplied result
// spreads into the host's picture. The fx versions pick a defined answer at those points and are
// identical to the builtins everywhere else.
//
// Overloads: fxPow, fxSqrt float..vec4; fxLog, fxLog2 float and vec3; fxAtan(y, x) and fxAtan(yx)
// float only; fxNormalize vec2..vec4; fxSmoothstep with float edges for float..vec4 x, and with
// per-component edges for vec2..vec4. A rewritten call outside these forms (log of a vec2, say)
// fails to compile, which surfaces at GL initialisation.
#pragma once

namespace shaders {

// Not itself rewritten: it calls the builtins it guards. Ends with a line break.
extern const char* const kNanSafeBlock;

}  // namespace shaders

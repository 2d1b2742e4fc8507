// The GLSL texts of the debris system. Each lives in its own file next to this header; the three
// programs share one vertex stage.
#pragma once

namespace shaders {

extern const char* const kDebrisVS;     // shared vertex stage of the three debris programs
extern const char* const kDebrisSimFS;  // simulation: one 96x1 state texture per stage
extern const char* const kDebrisAtlasFS;  // cuts newborn pieces' pictures into the 12x8 atlas
extern const char* const kDebrisDrawFS;   // composites the capture and every live piece

}  // namespace shaders

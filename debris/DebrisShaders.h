// The GLSL texts of the debris system. Each lives in its own file next to this header; the four
// programs share one vertex stage.
#pragma once

#include <string>

namespace shaders {

extern const char* const kDebrisVS;       // shared vertex stage of the three debris programs
extern const char* const kDebrisSimFS;    // simulation: one 96x1 state texture per stage
extern const char* const kDebrisAtlasFS;  // cuts newborn pieces' pictures into the 12x8 atlas
extern const char* const kDebrisDrawFS;   // composites the capture and every live piece
extern const char* const kDebrisBinFS;    // lists, per screen tile, the pieces that can touch it

// The drawing text with DEBRIS_BINNED defined (the product's drawing pass, which reads the
// binning pass's lists) or as written (every pixel visits all 96 pieces; the reference).
std::string DrawingVariant(const char* text, bool binned);

}  // namespace shaders

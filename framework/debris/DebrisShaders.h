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
extern const char* const kDebrisTileVS;   // binned drawing: the quad over every tile with a list
extern const char* const kDebrisPlainFS;  // binned drawing: pixels no piece reaches
extern const char* const kDebrisPieceReach;  // pieceReach(), in the drawing and the binning pass

// The drawing text with DEBRIS_SHAPE defined to `shape` (0..8): the program of one shape model.
std::string DrawingVariant(const char* text, int shape);

}  // namespace shaders

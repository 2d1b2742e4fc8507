// The GLSL texts of the debris system. Each lives in its own file next to this header; the
// simulation, atlas and binning programs draw the framework's screen quad with its vertex stage,
// the drawing and plain programs the blocks of tiles of TileVS(). Texts composed of parts are
// built on their first use.
#pragma once

#include <string>

#include "framework/debris/Materials.h"

namespace debris::glsl {

const char* PassVS();        // the framework's screen-quad vertex stage
const char* SimulationFS();  // simulation: the four 96x1 state textures, one output each
const char* AtlasFS();       // cuts newborn pieces' pictures into the 12x8 atlas
const char* DrawingFS();     // composites the capture and every live piece (needs DEBRIS_SHAPE)
const char* BinningFS();     // lists, per screen tile, the pieces that can touch it
const char* TileVS();        // binned drawing: the quad over every block of tiles with a list
const char* PlainFS();       // binned drawing: pixels no piece reaches
const char* PieceReach();    // pieceReach(), in the drawing and the binning text

// `text` (a drawing text: DrawingFS() or a test's variant of it) with DEBRIS_SHAPE defined to
// `shape`'s constant, right after the #version line: the program of one shape model.
std::string DrawingVariant(const char* text, Shape shape);

}  // namespace debris::glsl

// The opening block of every image effect's own source, between the comment lines
// "// OMRA helpers" and "// end OMRA helpers". It is part of the effect source, so the assembly
// turns its i_uv into fxUV (it sees the inertia-displaced coordinate) and NaN-safe rewrites it.
//
// SETUP, written as the first statement of the effect's main, declares uv (0..1, displaced), P
// (aspect space), tx (one pixel in uv), s4 (premultiplied input at uv), a (its alpha), s (its
// straight colour, black where a <= 1e-4) and L (luma of s).
// Functions: S, LU, tick, grain, rgb2hsv, hsv2rgb, hueRGB, contrastF, edgeMag, blurR, vor, finish.
//
// An effect using the block must declare the parameters Volume_3D and Mix (read by finish).
// The block itself never mentions the body-velocity or spring accessors, so carrying it does not
// switch off the framework's generic displacement of the effect.
#pragma once

namespace shaders {

extern const char* const kHelperBlock;  // ends with a line break

}  // namespace shaders

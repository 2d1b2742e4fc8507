// The synthetic performer: a procedurally animated figure that stands in for a keyed dancer.
//
// Head, neck, torso, two two-segment arms with hands, two legs with shoes, drawn as shaded
// capsules (a lit skin, shirt and trouser look, not a flat mask) with soft alpha edges over a
// fully transparent background, premultiplied. Over time the figure sways from the hips, walks
// sideways across the frame, waves and swings its arms and jumps every few seconds, so the mask,
// motion, physics and debris passes of an effect all have something to react to. A frame is a
// pure function of (time, size).
#pragma once

#include "host/media/Image.h"

namespace zelhost {

// Draws the figure at `seconds` into `out`, whose width and height the caller sets (any size;
// the figure scales with the height and stays inside the frame).
void RenderSyntheticPerformer(double seconds, Image& out);

// A second input for mixers: an opaque picture of moving colour bands at out's size, unlike the
// performer, so that which input went where shows in the result.
void RenderSyntheticBackdrop(double seconds, Image& out);

}  // namespace zelhost

// Call points of the frame driver into render scale, measurement and debris.
//
// They are kept as separate small members so each can be filled in on its own: the render-scale
// policy and the pass timer / performance log replace the first group, the debris system the
// second. Until then the main pass renders at full size, measures nothing, and never draws into
// the debris capture target.
#include "framework/FXBase.h"

float FXBase::renderScaleFactor(int /*hostWidth*/, int /*hostHeight*/) { return 1.0f; }

void FXBase::perfBeginFrame() {}

void FXBase::passTimerStart(int /*slot*/) {}

void FXBase::passTimerEndFrame() {}

void FXBase::perfEndFrame(int /*hostWidth*/, int /*hostHeight*/, float /*scale*/) {}

// The debris call points forward to the debris system: DebrisHooks.cpp.

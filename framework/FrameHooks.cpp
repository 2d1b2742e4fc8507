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

// Answers whether debris runs this frame. When it does, the capture slot must hold a target of
// width x height (AcquireSharedTarget(targets_.captureSlot, ...)); the main pass then draws into it
// and runDebris() composites the final frame into the host's framebuffer.
bool FXBase::prepareDebris(int /*width*/, int /*height*/) { return false; }

void FXBase::runDebris() {}

// Releases the debris programs and targets (the capture slot is released by ReleaseFramework).
void FXBase::releaseDebris() {}

// Call points of the frame driver into render scale, measurement and debris.
//
// The render-scale policy lives in RenderScale.h, the pass timer in PassTimer.h and the
// performance log in PerfMonitor.h; these members only forward to them. The debris group below
// draws nothing yet: the main pass never goes into the debris capture target.
#include "framework/FXBase.h"
#include "framework/ParamNames.h"
#include "framework/PassTimer.h"
#include "framework/RenderScale.h"

float FXBase::renderScaleFactor(int hostWidth, int hostHeight) {
    return framework::RenderScaleFor(ParamValue(framework::param::kRenderScale, framework::kScaleAuto),
                                     hostWidth, hostHeight);
}

void FXBase::perfBeginFrame() { perf_.BeginFrame(); }

void FXBase::passTimerStart(int slot) { framework::PassTimer::Active().Start(slot); }

void FXBase::passTimerEndFrame() { framework::PassTimer::Active().EndFrame(); }

void FXBase::perfEndFrame(int hostWidth, int hostHeight, float scale) {
    perf_.EndFrame(hostWidth, hostHeight, scale);
}

// Answers whether debris runs this frame. When it does, the capture slot must hold a target of
// width x height (AcquireSharedTarget(targets_.captureSlot, ...)); the main pass then draws into it
// and runDebris() composites the final frame into the host's framebuffer.
bool FXBase::prepareDebris(int /*width*/, int /*height*/) { return false; }

void FXBase::runDebris() {}

// Releases the debris programs and targets (the capture slot is released by ReleaseFramework).
void FXBase::releaseDebris() {}

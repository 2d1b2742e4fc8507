// Call points of the frame driver into render scale and measurement.
//
// The render-scale policy lives in RenderScale.h, the pass timer in PassTimer.h and the
// performance log in PerfMonitor.h; these members only forward to them. The debris call points
// are in DebrisHooks.cpp.
#include "framework/FXBase.h"
#include "framework/ParamNames.h"
#include "framework/PassTimer.h"
#include "framework/math/RenderScale.h"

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

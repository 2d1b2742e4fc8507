// zel-render's GL call tables: --gl-stats after a render, and --gl-budget (RunGLBudget, declared
// with the other modes in host/cli/RenderCommand.h).
#pragma once

#include "host/cli/RenderCommand.h"

namespace zelhost {

// The frame --gl-stats reports: --gl-stats-frame, or three quarters of the way (30 of 40).
int MeasuredGLFrame(const RenderCommand& command);

// After a render with command.glStats: prints the table (or JSON) of the measured frame and
// writes --gl-log. 0, or the status of a failure.
int ReportGLStats(const RenderCommand& command);

}  // namespace zelhost

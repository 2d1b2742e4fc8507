#include "framework/PassTimer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "ffgl/FFGLExtensions.h"
#include "platform/Platform.h"

namespace framework {

namespace {

// Read as the library loads, once: the switch is fixed for the life of the process.
PassTimer g_processTimer(platform::HasEnv("FX_PASS_TIMES"));
PassTimer* g_substitute = nullptr;

}  // namespace

PassTimer::PassTimer(bool enabled, Sink sink, GLenum queryTarget, double unitsPerMs, Clock clock)
    : enabled_(enabled),
      sink_(std::move(sink)),
      target_(queryTarget),
      unitsPerMs_(unitsPerMs),
      clock_(std::move(clock)) {
    if (!clock_) {
        clock_ = [] {
            return std::chrono::duration<double, std::milli>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
}

PassTimer& PassTimer::Active() { return g_substitute ? *g_substitute : g_processTimer; }

void PassTimer::Substitute(PassTimer* timer) { g_substitute = timer; }

bool PassTimer::QueriesTimeTheWork(const char* renderer) {
    return !renderer || std::strncmp(renderer, "llvmpipe", 8) != 0;
}

void PassTimer::Decide() {
    if (method_ != Method::Undecided) return;
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    method_ = target_ == GL_TIME_ELAPSED && !QueriesTimeTheWork(renderer) ? Method::FinishAndClock
                                                                          : Method::Queries;
}

void PassTimer::Start(int slot) {
    if (!enabled_ || slot < 0 || slot >= kSlots) return;
    Decide();
    if (method_ == Method::FinishAndClock) {
        // The slot before ends when the renderer has finished everything queued so far.
        glFinish();
        const double now = clock_();
        if (activeSlot_ >= 0) sums_[activeSlot_] += now - slotStartMs_;
        slotStartMs_ = now;
    } else {
        if (!generated_) {
            for (GLuint& q : queries_) q = ffglex::GLObjects::GenQuery();
            generated_ = true;
        }
        if (activeSlot_ >= 0) glEndQuery(target_);
        glBeginQuery(target_, queries_[slot]);
        used_[slot] = true;
    }
    activeSlot_ = slot;
}

void PassTimer::EndFrame() {
    if (!enabled_) return;
    if (method_ == Method::FinishAndClock) {
        if (activeSlot_ >= 0) {
            glFinish();
            sums_[activeSlot_] += clock_() - slotStartMs_;
        }
    } else {
        if (activeSlot_ >= 0) glEndQuery(target_);
        for (int k = 0; k < kSlots; ++k) {
            if (!used_[k]) continue;
            GLuint64 result = 0;
            glGetQueryObjectui64v(queries_[k], GL_QUERY_RESULT, &result);
            sums_[k] += static_cast<double>(result) / unitsPerMs_;
            used_[k] = false;
        }
    }
    activeSlot_ = -1;
    ++frames_;
    if (frames_ % kFramesPerLine != 0) return;
    const std::string line = FormatPassTimes(sums_, kFramesPerLine);
    if (sink_) {
        sink_(line);
    } else {
        std::fputs(line.c_str(), stderr);
    }
    for (double& s : sums_) s = 0.0;
}

void PassTimer::Release() {
    if (activeSlot_ >= 0 && method_ != Method::FinishAndClock) glEndQuery(target_);
    activeSlot_ = -1;
    if (generated_) {
        for (GLuint& q : queries_) ffglex::GLObjects::DeleteQuery(q);
    }
    generated_ = false;
    for (bool& u : used_) u = false;
}

std::string FormatPassTimes(const double sums[PassTimer::kSlots], int frames) {
    const double n = frames > 0 ? frames : 1;
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f "
                  "debris %.3f\n",
                  sums[0] / n, sums[1] / n, sums[2] / n, sums[3] / n, sums[4] / n, sums[5] / n, sums[6] / n,
                  sums[7] / n);
    return buf;
}

}  // namespace framework

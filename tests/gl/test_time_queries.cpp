// What the renderer's GL_TIME_ELAPSED queries measure: an empty query, one around a draw, empty
// ones right behind and in front of it in the same framebuffer, and one spanning draws into two
// framebuffers. Printed beside the wall time of the same work (glFinish on both sides); the pass
// timer chooses its way of measuring from what this shows (framework/PassTimer.h). The one thing
// asserted holds for any renderer: a query's time fits inside the wall time from before its begin
// to after its result was read.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ffgl/FFGLExtensions.h"
#include "framework/PassTimer.h"
#include "tests/support/GLTestContext.h"
#include "tests/support/PassHarness.h"

namespace {

using zeltest::PassRunner;
using zeltest::TestTarget;

// A fragment stage with real work per pixel, so a draw takes milliseconds on any renderer.
const char* const kBusyFS = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform float turns;
void main()
{
    vec2 p = uv;
    for (int i = 0; i < int(turns); ++i) p = vec2(sin(p.y * 3.1 + p.x), cos(p.x * 2.7 - p.y));
    fragColor = vec4(p, 0.0, 1.0);
}
)";

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TEST(TimeElapsedQueries, WhatTheyMeasureBesideTheWallTime) {
    ZEL_REQUIRE_GL();
    const long live = ffglex::GLObjects::LiveCount();
    PassRunner busy;
    ASSERT_TRUE(busy.Compile(kBusyFS)) << busy.Error();
    TestTarget a, b;
    ASSERT_TRUE(a.Create(256, 256, GL_RGBA8));
    ASSERT_TRUE(b.Create(256, 256, GL_RGBA8));
    GLuint q[7];
    for (GLuint& name : q) name = ffglex::GLObjects::GenQuery();
    auto heavy = [&](const TestTarget& t) { busy.Run(t, {}, {PassRunner::F("turns", 300.0f)}); };
    auto light = [&](const TestTarget& t) { busy.Run(t, {}, {PassRunner::F("turns", 1.0f)}); };
    auto ms = [](GLuint query) {
        GLuint64 ns = 0;
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &ns);
        return ns / 1e6;
    };
    auto begin = [](GLuint query) { glBeginQuery(GL_TIME_ELAPSED, query); };
    auto end = [] { glEndQuery(GL_TIME_ELAPSED); };
    heavy(a);  // the renderer's first draw of a program compiles its variant
    glFinish();
    double t0 = NowMs();
    heavy(a);
    glFinish();
    const double heavyWall = NowMs() - t0;

    GLint outer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &outer);
    struct Read {
        const char* what;
        double query, wall;  // wall: from before the begin to after the read
    };
    std::vector<Read> reads;
    // An empty query with nothing queued.
    glFinish();
    t0 = NowMs();
    begin(q[0]);
    end();
    reads.push_back({"empty, nothing queued", ms(q[0]), NowMs() - t0});
    // Around a draw, then two empty ones right behind it, a's framebuffer bound throughout (as the
    // frame driver's slots without a pass follow the pass before them).
    glBindFramebuffer(GL_FRAMEBUFFER, a.framebuffer);
    glFinish();
    t0 = NowMs();
    begin(q[1]);
    heavy(a);
    end();
    begin(q[2]);
    end();
    begin(q[3]);
    end();
    const double around = ms(q[1]), after1 = ms(q[2]), after2 = ms(q[3]), wall1 = NowMs() - t0;
    reads.push_back({"around the draw", around, wall1});
    reads.push_back({"empty, behind the draw", after1, wall1});
    reads.push_back({"empty, behind that", after2, wall1});
    // An empty query in front of a draw into the same framebuffer.
    glFinish();
    t0 = NowMs();
    begin(q[4]);
    end();
    heavy(a);
    const double before = ms(q[4]);
    reads.push_back({"empty, in front of the draw", before, NowMs() - t0});
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(outer));
    // One query spanning the draw into a and a light one into b.
    glFinish();
    t0 = NowMs();
    begin(q[5]);
    heavy(a);
    light(b);
    end();
    reads.push_back({"around the draw into a and a light one into b", ms(q[5]), NowMs() - t0});

    std::printf("GL_TIME_ELAPSED on %s; the draw takes %.2f ms (wall, glFinish on both sides)\n",
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)), heavyWall);
    for (const Read& r : reads) {
        std::printf("  %-48s %9.3f ms = %.3f of the draw\n", r.what, r.query, r.query / heavyWall);
        EXPECT_LE(r.query, r.wall + 0.05) << r.what << ": longer than the wall time around it";
    }
    std::printf(
        "  pass timer measures with: %s\n",
        framework::PassTimer::QueriesTimeTheWork(reinterpret_cast<const char*>(glGetString(GL_RENDERER)))
            ? "queries"
            : "glFinish and a steady clock");

    for (GLuint& name : q) ffglex::GLObjects::DeleteQuery(name);
    busy.Release();
    a.Release();
    b.Release();
    EXPECT_EQ(ffglex::GLObjects::LiveCount(), live);
    ZEL_EXPECT_NO_GL_ERROR("time queries");
}

}  // namespace

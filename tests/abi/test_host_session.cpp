// The host library against the built plug-in: the typed calls answer as the interface says and
// a session renders frames of the requested size.
#include <gtest/gtest.h>

#include "host/driver/FFGLHost.h"
#include "host/driver/RenderSession.h"
#include "host/media/SyntheticPerformer.h"
#include "tests/support/GLTestContext.h"

using namespace zelhost;

TEST(HostPlugin, LoadsDescribesAndUnloads) {
    FFGLPlugin plugin;
    ASSERT_TRUE(plugin.Load(ZEL_PLUGIN_PATH)) << plugin.Error();
    const auto info = plugin.Info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->apiMajor, 2u);
    EXPECT_EQ(info->id.size(), 4u);
    std::vector<ParamInfo> params;
    ASSERT_TRUE(plugin.DescribeParameters(params)) << plugin.Error();
    EXPECT_EQ(params.size(), plugin.NumParameters());
    for (const auto& p : params) {
        EXPECT_FALSE(p.name.empty());
        EXPECT_LE(p.min, p.max) << p.name;
        if (p.IsOption()) {
            EXPECT_FALSE(p.elements.empty()) << p.name;
            EXPECT_GE(p.ElementIndexOf(p.defaultValue), 0)
                << "option default is one of its elements: " << p.name;
        } else if (!p.IsText()) {
            EXPECT_GE(p.defaultValue, p.min) << p.name;
            EXPECT_LE(p.defaultValue, p.max) << p.name;
        }
    }
    EXPECT_FALSE(plugin.ParameterName(plugin.NumParameters()).has_value()) << "index past the end fails";
    plugin.Unload();
    plugin.Unload();
    EXPECT_FALSE(plugin.IsLoaded());
}

TEST(HostPlugin, LoadFailuresNameTheFile) {
    FFGLPlugin plugin;
    EXPECT_FALSE(plugin.Load("/nonexistent/Plugin.so"));
    EXPECT_NE(plugin.Error().find("/nonexistent/Plugin.so"), std::string::npos) << plugin.Error();
    EXPECT_FALSE(plugin.IsLoaded());
}

TEST(HostSession, RendersFramesInTheSharedContextAndReleasesCleanly) {
    ZEL_REQUIRE_GL();
    RenderSession session;
    ASSERT_TRUE(session.Open(ZEL_PLUGIN_PATH)) << session.Error();
    SessionOptions o;
    o.width = 48;
    o.height = 27;
    o.useCurrentContext = true;
    o.hardwarePadding = true;
    ASSERT_TRUE(session.Start(o)) << session.Error();
    ASSERT_NE(session.Instance(), nullptr);
    Image input(48, 27), out;
    for (int f = 0; f < 3; ++f) {
        RenderSyntheticPerformer(f / 30.0, input);
        ASSERT_TRUE(session.RenderFrame(f, &input, out)) << session.Error();
        EXPECT_EQ(out.width, 48);
        EXPECT_EQ(out.height, 27);
    }
    session.Close();
    session.Close();
    EXPECT_TRUE(zeltest::SharedContext()->IsCurrent()) << "a borrowed context stays";
    ZEL_EXPECT_NO_GL_ERROR("session");
}

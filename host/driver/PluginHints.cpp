#include "host/driver/PluginHints.h"

#include <cstdio>
#include <cstdlib>

#include "framework/math/RenderScale.h"

namespace zelhost {

namespace {

constexpr const char* kHostTimeSwitch = "FX_DEMO_CLOCK";
constexpr const char* kPassTimesSwitch = "FX_PASS_TIMES";

}  // namespace

const char* const kPassTimesMark = "passes ms:";

namespace {

// The plug-ins ask only whether a switch is there, so any value says "on".
void Switch(const char* name, bool on) {
#ifdef _WIN32
    // An empty value removes the variable.
    ::_putenv_s(name, on ? "1" : "");
#else
    if (on)
        ::setenv(name, "1", 1);
    else
        ::unsetenv(name);
#endif
}

}  // namespace

void ApplyPluginHints(const PluginHints& hints) {
    Switch(kHostTimeSwitch, hints.hostTime);
    if (hints.passTimes) Switch(kPassTimesSwitch, true);
}

std::string HostTimeHint() {
    return std::string("Zel Ryndel plug-ins follow host time with ") + kHostTimeSwitch +
           "=1 in their environment";
}

std::optional<float> RenderScaleOf(const RenderSession& session) {
    const auto& params = session.Parameters();
    const auto& values = session.Values();
    for (std::size_t i = 0; i < params.size() && i < values.size(); ++i) {
        if (params[i].name == "Render_Scale" && params[i].type == FF_TYPE_OPTION && !values[i].isText)
            return framework::RenderScaleFor(values[i].value, session.Options().width,
                                             session.Options().height);
    }
    return std::nullopt;
}

std::string RenderScaleNote(const RenderSession& session) {
    const auto scale = RenderScaleOf(session);
    if (!scale) return std::string();
    char buf[32];
    std::snprintf(buf, sizeof buf, "  scale %.0f%%", static_cast<double>(*scale) * 100.0);
    return buf;
}

}  // namespace zelhost

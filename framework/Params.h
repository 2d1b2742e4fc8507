// The framework's parameters, defined once: one row per parameter with its host name (which is also
// its uniform name in every effect program), the group that decides whether an effect gets it, its
// default, its range or labels, and the value the frame driver uses when an effect has no parameter
// of that name. FinishEffect walks the table to append the parameters; the stages read a frame's
// values through FrameParams; the tests and the host tools derive what they need from the same rows.
#pragma once

#include <string>
#include <vector>

namespace ffglqs {
class Plugin;
}

namespace framework {

// In the order FinishEffect appends them behind the effect's own parameters. Volume3D is last and is
// never appended: it is the effect's own, read by the frame driver to choose a program build.
enum class Param : int {
    MotionMode,
    Motion,
    MotionSens,
    MotionDecay,
    Studio3D,
    Debris,
    Collide,
    Ground,
    Material,
    EdgeSmooth,
    Inertia,
    Scope,
    MaskSource,
    LumaKey,
    RenderScale,
    Volume3D,
    Count
};
constexpr int kParamCount = static_cast<int>(Param::Count);

enum class ParamGroup {
    Motion,    // the four motion parameters, unless the effect brings its own "Motion_Sens"
    Studio3D,  // only for an effect built with the 3D relief
    Always,    // every effect
    Effect,    // the effect declares it itself; FinishEffect appends nothing
};

struct ParamDefinition {
    const char* name;
    ParamGroup group;
    float defaultValue;               // a slider's value or an option's label index
    float min, max;                   // a slider's range; unused for an option
    std::vector<std::string> labels;  // an option's labels; empty for a slider
    float fallback;                   // the value a frame uses when the effect has no such parameter
    bool IsOption() const { return !labels.empty(); }
};

const ParamDefinition& Definition(Param p);
inline const char* Name(Param p) { return Definition(p).name; }

// One frame's values of the framework's parameters. The host may change any of them between frames,
// so each is looked up by its exact name once per frame; a name the effect lacks reads its fallback.
class FrameParams {
public:
    static FrameParams Read(const ffglqs::Plugin& plugin);
    // Every parameter at its fallback.
    static FrameParams Fallbacks();
    float operator[](Param p) const { return values_[static_cast<int>(p)]; }
    // A value of one's own, for a stage run outside the frame driver (tests, benchmarks).
    void Set(Param p, float value) { values_[static_cast<int>(p)] = value; }

private:
    float values_[kParamCount] = {};
};

}  // namespace framework

// Turns an effect's fragment source (one text with its own `void main()`) into the fragment
// program the effect runs. Pure text work, no GL: done once per instance while the effect is
// constructed; the SDK later puts its header, the effect inputs and one uniform per parameter in
// front and compiles the result at GL initialisation.
//
// Program text = FeatureBlock + shaders::kMainPreamble + shaders::kNanSafeBlock +
//                NanSafeRewrite( shaders::kCommonLibrary
//                                + ReplaceUvIdentifiers( ReplaceFirstMain( effectSource ) )
//                                + shaders::kWrapperMain )
//
// The rewriting is textual on purpose (no GLSL parser): it also reaches comments and longer
// identifiers, which the rules below keep harmless. An effect source without the exact text
// "void main()" ends up with two mains and fails to compile; so does a log/log2 call on a vec2 or
// vec4, which has no fx overload. Both surface as a failed GL initialisation, not here.
#pragma once

#include <string>

namespace fx {

// The framework options an effect program is built with; recorded by FinishEffect.
struct EffectOptions {
    bool genericInertia = false;  // FX_GENERIC_INERTIA: the wrapper displaces fxUV by the body spring
    bool make3D = false;          // FX_MAKE_3D: the wrapper applies make3DPM under "Studio_3D"
    bool motionGroup = false;     // FX_MOTION_REVEAL: the wrapper applies the motion reveal
};

// True when the source applies inertia itself: it contains "bodyVel" or "inertia" anywhere
// (case-sensitive, also inside longer identifiers or comments). Generic inertia = !this.
bool EffectSourceHandlesInertia(const std::string& source);

// Replaces the first occurrence of exactly "void main()" by "void fxMainZel()"; later ones and
// other spellings ("void main( )", "void main(void)") are left alone.
std::string ReplaceFirstMain(const std::string& text);

// Replaces every "i_uv" by "fxUV", continuing behind each insert: the effect then samples at the
// possibly displaced coordinate. Plain text: comments and identifiers such as i_uv0 are hit too.
std::string ReplaceUvIdentifiers(const std::string& text);

// Routes smoothstep, normalize, sqrt, pow, atan, log2 and log calls (in that order) to their fx
// versions. An occurrence counts as a call when the character in front of it is not an ASCII
// letter, digit, '_' or '.', and only blanks and tabs lie between the name and '('. After a
// rewrite the search continues behind the inserted name, otherwise one character behind the
// occurrence's start. The fx names are never matched again (capital letter after "fx"), and
// inversesqrt stays untouched (its "sqrt" follows a letter).
std::string NanSafeRewrite(const std::string& text);

// "#define FX_GENERIC_INERTIA n\n#define FX_MAKE_3D n\n#define FX_MOTION_REVEAL n\n", n = 1 or 0.
std::string FeatureBlock(bool genericInertia, bool make3D, bool motionReveal);

// The whole fragment program text (see the note on top). Nothing is compiled.
std::string AssembleEffectProgram(const std::string& effectSource, const EffectOptions& options);

}  // namespace fx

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

// The framework options of an effect, fixed by FinishEffect while the effect is constructed: the
// program is built with the first three, and the frame pipeline reads them all.
struct EffectOptions {
    bool genericInertia = false;  // FX_GENERIC_INERTIA: the wrapper displaces fxUV by the body spring
    bool make3D = false;          // FX_MAKE_3D: the wrapper applies make3DPM under "Studio_3D"
    bool motionGroup = false;     // FX_MOTION_REVEAL: the framework appended its motion parameters
    int autoMaterial = 0;         // the debris preset "Material" "Auto" selects, 0..9
    // The effect's source says `discard`, so its full-screen draw may leave pixels unwritten: a
    // target it draws into is cleared first. Without it the draw (blending off) writes every texel.
    bool mayDiscard = false;
};

// True when the source applies inertia itself: it contains "bodyVel" or "inertia" anywhere
// (case-sensitive, also inside longer identifiers or comments). Generic inertia = !this.
bool EffectSourceHandlesInertia(const std::string& source);

// True when the source contains "discard" anywhere (also in a comment: then a clear too many).
bool EffectSourceMayDiscard(const std::string& source);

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

// The whole fragment program text (see the note on top). Nothing is compiled. This program serves
// every frame: each switched feature is tested per pixel against its parameter.
std::string AssembleEffectProgram(const std::string& effectSource, const EffectOptions& options);

// One build of the effect program for the features a frame uses. This renderer runs the body of
// an `if` even when its uniform condition is false for every pixel, so a block the frame does not
// use costs as much as one it does; a variant leaves it out of the text instead. The switched-on
// blocks keep their own per-pixel tests, so a variant draws what the all-in-one program draws
// whenever the frame's parameters select it (see FXBase::MainProgramKeyFor).
struct ProgramVariant {
    enum class Inertia { Off = 0, Taps = 1, PrePass = 2 };
    bool relief = false;             // the "Studio_3D" relief block (only with EffectOptions::make3D)
    bool volume = false;             // vol3D inside finish ("Volume_3D" above 0.001)
    bool reveal = false;             // the motion reveal (only with EffectOptions::motionGroup)
    Inertia inertia = Inertia::Off;  // generic inertia's path (only with genericInertia)

    // A dense index 0 .. kCount - 1, for a fixed-size cache.
    static constexpr int kCount = 24;
    int Index() const;
    static ProgramVariant FromIndex(int index);
};

// The feature block of a variant: FeatureBlock(...) followed by "#define FX_INERTIA_PATH n\n"
// (1 taps, 2 pre-pass; 0 without inertia) and "#define FX_VOLUME_3D n\n".
std::string VariantFeatureBlock(const ProgramVariant& variant);

// The program text of one variant: AssembleEffectProgram's text with the variant's feature block.
std::string AssembleEffectVariant(const std::string& effectSource, const ProgramVariant& variant);

}  // namespace fx

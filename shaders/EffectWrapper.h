// The texts that frame an effect's own source in its program: the globals every effect program
// declares in front of the library, and the framework's main, which replaces the effect's entry
// point (renamed fxMainZel by the assembly) as the program's main.
//
// The wrapper main, in order: fxUV = fxUV0 = i_uv; with FX_GENERIC_INERTIA and Inertia > 0 it
// moves fxUV against the body's low-passed spring displacement (read from inertiaField when
// fxInertiaPre is set, else a 9-tap golden-angle low-pass of inertiaD), limited to 0.02 uv and
// faded in between 0.0015 and 0.005 so a body at rest does not jitter; calls fxMainZel(); with
// FX_MAKE_3D and Studio_3D > 0.001 applies make3DPM, guarded again by safePM; with
// FX_MOTION_REVEAL, Motion_Mode > 0.5 and Motion > 0.001 shows the untouched input where the reveal
// history saw no motion, again through safePM.
#pragma once

namespace shaders {

// "vec2 fxUV;", "vec2 fxUV0;", "uniform sampler2D revealField;", "uniform sampler2D inertiaField;",
// "uniform float fxInertiaPre;", one per line.
extern const char* const kMainPreamble;

// The framework's void main(). Reads i_uv, maxUV, resolution, Inertia, inertiaField, fxInertiaPre,
// physField (through inertiaD), Studio_3D, Motion_Mode, Motion, revealField and inputTexture (the
// last four only under their switch). Goes through the NaN-safe rewriting like the library.
extern const char* const kWrapperMain;

}  // namespace shaders

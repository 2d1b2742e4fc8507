// The common GLSL library every effect program carries, between the marker comments
// "// ZelFX common" and "// end common", followed by the physics helpers, the relief routines
// rimTube3/make3DPM and hudOver.
//
// What the library expects in front of it (the SDK header and the parameter uniforms):
// resolution, time, fragColor, inputTexture and the framework parameters Scope, Mask_Source,
// Luma_Key and Inertia as uniform floats. What it declares: maxUV, maskField, fieldTexel,
// beatClock, motionField, physField. Colours crossing its functions are premultiplied unless the
// name says otherwise (srcRGB, the col arguments of vol3D and outPM are straight).
//
// The text goes through the NaN-safe rewriting with the effect source, so its own pow, sqrt,
// normalize, smoothstep, atan and log calls are the fx versions of shaders/NanSafe.h: vol3D and
// make3DPM rely on pow of a zero base and normalize of a flat normal being defined.
//
// Functions are ordered so that each is defined before its first use; an effect placed behind the
// library may use all of them.
#pragma once

namespace shaders {

extern const char* const kCommonLibrary;  // ends with a line break

}  // namespace shaders

// Names of the framework's parameters. They are the host's parameter names and, unchanged, the
// uniform names in every effect program; the frame pipeline finds its parameters by these exact
// names every frame.
#pragma once

namespace framework::param {

constexpr const char* kMotionMode = "Motion_Mode";
constexpr const char* kMotion = "Motion";
constexpr const char* kMotionSens = "Motion_Sens";
constexpr const char* kMotionDecay = "Motion_Decay";
constexpr const char* kStudio3D = "Studio_3D";
constexpr const char* kDebris = "Debris";
constexpr const char* kCollide = "Collide";
constexpr const char* kGround = "Ground";
constexpr const char* kMaterial = "Material";
constexpr const char* kEdgeSmooth = "Edge_Smooth";
constexpr const char* kInertia = "Inertia";
constexpr const char* kScope = "Scope";
constexpr const char* kMaskSource = "Mask_Source";
constexpr const char* kLumaKey = "Luma_Key";
constexpr const char* kRenderScale = "Render_Scale";
// Not a framework parameter: the effect's own, read by the helper block's finish (vol3D).
constexpr const char* kVolume3D = "Volume_3D";

}  // namespace framework::param

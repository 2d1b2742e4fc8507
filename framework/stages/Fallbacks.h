// Values the frame driver's stages use when a parameter lookup finds nothing (an effect may leave
// out a group, or bring its own motion controls): the framework's own defaults, in one place.
#pragma once

namespace framework::fallback {

constexpr float kMaskSource = 0.0f;
constexpr float kScope = 1.0f;
constexpr float kLumaKey = 0.12f;
constexpr float kEdgeSmooth = 0.8f;
constexpr float kMotionMode = 0.0f;
constexpr float kMotion = 1.0f;
constexpr float kMotionSens = 0.6f;
constexpr float kMotionDecay = 0.92f;
constexpr float kInertia = 1.0f;
constexpr float kDebris = 0.35f;
constexpr float kCollide = 1.0f;
constexpr float kGround = 1.0f;
constexpr float kMaterial = 0.0f;
constexpr float kStudio3D = 0.0f;
// Without a "Volume_3D" parameter the vol3D block stays in: the all-in-one program's choice.
constexpr float kVolume3D = 1.0f;

}  // namespace framework::fallback

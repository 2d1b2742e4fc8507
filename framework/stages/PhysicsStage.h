// Stage: body physics (the body's velocity and an inertial spring driven by it) and, for big
// outputs, the inertia low-pass, at field size.
//
//   empty map where the field and the state are zero out to the physics window's reach: a coarse
//             map (one texel per kEmptyTile x kEmptyTile field texels, grown by one tile); there the
//             physics pass's answer is zeros, written by a cheap fill whose depth then keeps the
//             physics pass off those texels
//   signal    the tracked signal's central differences and its change since the last run, once per
//             field texel and for kSignalPad texels past the border on every side, each tap clamped
//             to the field on its own (32-bit float)
//   physics   a 5x5 Lucas-Kanade window over those differences gives the body's velocity, which
//             drives the spring; one pass writes both halves of the new state (physPair, physVPair)
//   inertia   the nine golden-angle taps of the spring displacement the wrapper main would
//             otherwise take per output pixel (only for outputs past the pre-pass threshold)
//
// Layouts: physics field rg body velocity (uv/s), ba spring displacement (uv, within +-0.08);
// spring state rg spring velocity (uv/s), b soft mask and a luma of the frame that wrote it, which
// the next run differentiates against.
#pragma once

#include <string>

#include "ffgl/FFGLExtensions.h"
#include "framework/FrameContext.h"
#include "framework/ProgramAssembly.h"
#include "framework/gpu/RenderTarget.h"
#include "framework/math/FrameMath.h"
#include "framework/stages/Stage.h"

namespace framework {

class PhysicsStage : public Stage {
public:
    explicit PhysicsStage(const fx::EffectOptions& options) : options_(options) {}

    bool Init() override;
    // Targets and programs; the warm-up countdown, the pair index and the frame interval survive.
    void Release() override;

    // The state targets for this field size, cleared (re-made, the history and the interval
    // restarted, when it changes). False when one could not be made.
    bool Allocate(Size field);

    // The frame interval, both physics passes and the low-pass; sets dt, physField and inertiaField.
    void Run(FrameContext& fc);

    // The interval the passes before the physics use (last frame's).
    const FrameInterval& Interval() const { return interval_; }

    // The signal target is the field plus this many texels on every side (the window reaches three
    // texels past the border); both passes get it as `signalPad`.
    static constexpr int kSignalPad = 4;
    // Field texels per empty-map texel, each way.
    static constexpr int kEmptyTile = 8;
    // Tests: false computes every texel (the empty map is not built), the reference the skipping
    // must match byte for byte.
    void SkipEmpty(bool on) { skipEmpty_ = on; }

    // Fragment texts (with the pass vertex stage). Signal: fieldTex (unit 0) = newest mask field,
    // physVTex (1) = previous spring state; fieldTexel, signalPad; draws the padded signal target.
    // Physics: fieldTex (0), physTex (1), physVTex (2), signalTex (3) = this frame's signal;
    // fieldTexel, signalPad, dt (s), warm, inertia; attachment 0 takes the physics field, 1 the
    // spring state. Low-pass: physTex (0); aspYX = host height / width.
    static const std::string& SignalText();
    static const std::string& PhysicsText();
    static const std::string& InertiaText();
    // Empty tiles: fieldTex (0), physTex (1), physVTex (2); r 1 where all of them are +0 in the
    // tile. Empty map: tilesTex (0); r 1 where the tile and its eight neighbours are empty. Empty
    // fill, drawn once per map texel (instanced) with its own vertex stage: emptyTex (the map),
    // fieldSize; writes zeros to both physics outputs on the empty tiles' texels.
    static const std::string& EmptyTilesText();
    static const std::string& EmptyMapText();
    static const std::string& EmptyFillText();
    static const std::string& EmptyFillVertexText();

    // Inspection for tests and diagnostics.
    const TargetPair& PhysPair() const { return physPair_; }
    const TargetPair& SpringPair() const { return physVPair_; }
    const RenderTarget& InertiaTarget() const { return inertiaTarget_; }
    // r 1 where the last frame's physics pass was kept off (while skipping is on).
    const RenderTarget& EmptyMap() const { return emptyMap_; }
    int Warm() const { return warm_; }

private:
    const fx::EffectOptions& options_;
    // False: every texel computed this frame (nothing skipped, or the map could not be built).
    bool BuildEmptyMap(FrameContext& fc, float inertiaAmount);

    ffglex::FFGLShader signal_, physics_, inertia_, emptyTilesProgram_, emptyMapProgram_, emptyFillProgram_;
    TargetPair physPair_;
    TargetPair physVPair_;        // shares physPair_'s index
    DualTarget physBoth_[2];      // physPair_[k] and physVPair_[k], written by one pass
    RenderTarget signalTarget_;   // the tracked signal's differences, field + padding (RGBA32F)
    RenderTarget inertiaTarget_;  // only with generic inertia
    RenderTarget emptyTiles_, emptyMap_;  // R8 at tile size: r 1 = empty
    DepthBuffer depth_;           // field size, on both physBoth_ framebuffers
    bool skipEmpty_ = true;
    Size size_;
    int warm_ = 2;
    FrameInterval interval_;
};

}  // namespace framework

// The frame driver's two debris call points and the release at GL de-initialisation, forwarded to
// the debris system with what it needs from this frame.
#include "framework/FXBase.h"
#include "framework/ParamNames.h"

namespace {

// Fallbacks for a lookup that finds nothing: the framework's defaults.
constexpr float kDefaultDebris = 0.35f;
constexpr float kDefaultCollide = 1.0f;
constexpr float kDefaultGround = 1.0f;
constexpr float kDefaultInertia = 1.0f;
constexpr float kDefaultMaterial = 0.0f;

}  // namespace

bool FXBase::prepareDebris(int width, int height) {
    // The drawing program is compiled for the shape of the material runDebris() will select.
    const int material = debris::SelectMaterial(ParamValue(framework::param::kMaterial, kDefaultMaterial),
                                                options_.autoMaterial);
    return debris_.Prepare(width, height, targets_.captureSlot, debris::Material(material).mShape);
}

void FXBase::runDebris() {
    namespace P = framework::param;
    const framework::RenderTarget* capture = targets_.captureSlot.Target();
    if (!capture || !capture->Exists()) return;
    debris::DebrisFrame frame;
    frame.maskField = targets_.maskPair.Newest().texture;
    frame.physField = targets_.physPair.Newest().texture;
    frame.motionField = options_.motionGroup ? targets_.motionPair.Newest().texture : 0;
    frame.dt = state_.interval.Value();
    frame.material = ParamValue(P::kMaterial, kDefaultMaterial);
    frame.autoMaterial = options_.autoMaterial;
    frame.params.amount = ParamValue(P::kDebris, kDefaultDebris);
    frame.params.collide = ParamValue(P::kCollide, kDefaultCollide);
    frame.params.ground = ParamValue(P::kGround, kDefaultGround);
    frame.params.inertia = ParamValue(P::kInertia, kDefaultInertia);
    for (int k = 0; k < 4; ++k) frame.hostViewport[k] = facts_.hostViewport[k];
    debris_.Run(frame, capture->texture, quad);
}

// The capture slot is released by ReleaseFramework with the framework's other pool slot.
void FXBase::releaseDebris() { debris_.Release(); }

// The ring effect: a glowing halo of fiery filaments swirling around a movable centre, behind the
// keyed performer drawn as a dark silhouette with a cyan-green contour. Everything but its nine
// parameters and its fragment source is FXBase's.
#pragma once

#include "framework/FXBase.h"

class OMRA_Ryndel : public FXBase {
public:
    OMRA_Ryndel();
    ~OMRA_Ryndel() override;
};

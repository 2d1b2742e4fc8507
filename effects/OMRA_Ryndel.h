// The ring effect: a glowing halo of fiery filaments swirling around a movable centre, behind the
// keyed performer drawn as a dark silhouette with a cyan-green contour. Everything but its nine
// parameters and its fragment source is FXBase's.
#pragma once

#include <string>

#include "framework/FXBase.h"

class OMRA_Ryndel : public FXBase {
public:
    OMRA_Ryndel();
    ~OMRA_Ryndel() override;

protected:
    // The ring's parameters with another fragment source: for tests that compare a change of the
    // picture with the picture before it.
    explicit OMRA_Ryndel(const std::string& fragmentSource);
};

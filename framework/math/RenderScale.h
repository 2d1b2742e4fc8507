// The render-scale policy: by how much the main pass renders below the host's viewport.
//
// "Render_Scale" offers Auto, Full, 75% and 50%. Auto leaves outputs up to about 9.8 million pixels
// at full size and brings anything larger down to the pixel count of 3840x2160, so an 8K output
// costs about what a 4K one does in the main pass. Factors at or above framework::kFullScale
// (0.999) draw straight into the host's framebuffer; anything below goes through the shared scale
// target and one linear blit (the frame driver).
//
// Header-only and free of GL, so the headless host can show the scale a plug-in of this framework
// renders at without linking the framework.
#pragma once

#include <cmath>

namespace framework {

enum RenderScaleOption { kScaleAuto = 0, kScaleFull = 1, kScale75 = 2, kScale50 = 3 };

// Auto's target: the pixel count of 3840x2160.
constexpr double kAutoScalePixels = 3840.0 * 2160.0;
// Auto keeps full size while the factor it would pick is at least this.
constexpr double kAutoScaleKeepFull = 0.92;

// The scale of a frame for the option's parameter value (rounded to the nearest option) and the
// host viewport's size.
inline float RenderScaleFor(float optionValue, int viewportWidth, int viewportHeight) {
    // A value that is no number cannot name an option; it gets the default, Auto.
    const long option = std::isfinite(optionValue) ? std::lround(optionValue) : long{kScaleAuto};
    if (option == kScaleFull) return 1.0f;
    if (option == kScale75) return 0.75f;
    if (option == kScale50) return 0.5f;
    const double pixels = static_cast<double>(viewportWidth) * static_cast<double>(viewportHeight);
    if (pixels <= 1.0) return 1.0f;
    const double s = std::sqrt(kAutoScalePixels / pixels);
    return s < kAutoScaleKeepFull ? static_cast<float>(s) : 1.0f;
}

}  // namespace framework

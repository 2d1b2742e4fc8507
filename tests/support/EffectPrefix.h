// What the SDK puts around an effect program, rebuilt here so the GL tests compile exactly the
// text a host would: the fragment header with the effect inputs, one "uniform float NAME;" per
// parameter, and the effect's vertex stage.
#pragma once

#include <string>
#include <vector>

namespace zeltest {

// Header and effect inputs, each line indented by two tabs, starting with a line break and ending
// with a line break and one tab; then one declaration line per parameter, in list order.
std::string SdkFragmentPrefix(const std::vector<std::string>& parameterNames);

// vPosition (location 0) and vUV (location 1) in; i_uv = vUV * maxUV out.
extern const char* const kEffectVertexStage;

// The 24 host parameters of the ring effect, in host order.
const std::vector<std::string>& RyndelParameterNames();

}  // namespace zeltest

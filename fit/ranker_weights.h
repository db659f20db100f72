// The weights of the fit's logistic ranker, one per feature (see kFeatureNames),
// fitted by tools/fit-trainer/train.py on annotated substitutions.
#pragma once

namespace sorvanel::fit {

// clang-format off
inline constexpr float kRankerWeights[17] = {
    -0.0625f, -0.4383f, 0.6297f, 0.6980f, 0.0171f, -0.0441f,
    -0.4723f, -1.6968f, -2.0988f, 0.0040f, -0.3624f, 0.5471f,
    0.5033f, 0.4465f, -0.3503f, 0.3493f, 0.3926f};
// clang-format on

}  // namespace sorvanel::fit

// The weights of the fit's logistic ranker, one per feature (see kFeatureNames),
// fitted by tools/fit-trainer/train.py on annotated substitutions.
#pragma once

namespace sorvanel::fit {

// clang-format off
inline constexpr float kRankerWeights[21] = {
    0.2263f, -0.0145f, 0.1682f, 0.3090f, 0.0517f, -0.2709f,
    -0.6820f, -2.3456f, -2.0315f, -0.0436f, 0.0369f, 0.4868f,
    0.3740f, 0.4343f, -0.3950f, 0.4095f, 0.2693f, 0.0852f,
    0.1442f, 0.2950f, 0.3273f};
// clang-format on

}  // namespace sorvanel::fit

// The weights of the fit's logistic ranker, one per feature (see kFeatureNames),
// fitted by tools/fit-trainer/train.py on annotated substitutions.
#pragma once

namespace sorvanel::fit {

inline constexpr float kRankerWeights[15] = {0.2698f,  -0.1191f, 0.3191f,  0.3952f,  -0.0410f,
                                             -0.2670f, -0.7099f, -2.1524f, -2.1403f, 0.0236f,
                                             0.0005f,  0.5996f,  0.3111f,  0.8453f,  -0.3740f};

}  // namespace sorvanel::fit

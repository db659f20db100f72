// The weights of the fit's logistic ranker, one per feature (see kFeatureNames),
// fitted by tools/fit-trainer/train.py on annotated substitutions.
#pragma once

namespace sorvanel::fit {

inline constexpr float kRankerWeights[15] = {0.2670f,  -0.1189f, 0.3188f,  0.3949f,  -0.0406f,
                                             -0.2675f, -0.7107f, -2.1531f, -2.1383f, 0.0225f,
                                             0.0005f,  0.6031f,  0.3116f,  0.8445f,  -0.3735f};

}  // namespace sorvanel::fit

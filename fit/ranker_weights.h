// The weights of the fit's logistic ranker, one per feature (see kFeatureNames),
// fitted by tools/fit-trainer/train.py on annotated substitutions.
#pragma once

namespace sorvanel::fit {

inline constexpr float kRankerWeights[15] = {-0.0766f, -0.4314f, 0.6290f,  0.6938f,  -0.0015f,
                                             -0.0299f, -0.4741f, -1.6928f, -2.0605f, -0.0043f,
                                             -0.2860f, 0.5358f,  0.4621f,  0.7961f,  -0.3089f};

}  // namespace sorvanel::fit

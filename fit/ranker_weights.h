// The weights of the fit's logistic rankers, fitted on annotated substitutions:
// the plain one by tools/fit-trainer/train.py, one per feature (see kFeatureNames);
// the reader's by tools/fit-trainer/reader_train.py, one per feature of
// kFeatureNames then of kReaderFeatureNames.
#pragma once

namespace sorvanel::fit {

// clang-format off
inline constexpr float kRankerWeights[21] = {
    0.2263f, -0.0145f, 0.1682f, 0.3090f, 0.0517f, -0.2709f,
    -0.6820f, -2.3456f, -2.0315f, -0.0436f, 0.0369f, 0.4868f,
    0.3740f, 0.4343f, -0.3950f, 0.4095f, 0.2693f, 0.0852f,
    0.1442f, 0.2950f, 0.3273f};

inline constexpr float kReaderRankerWeights[29] = {
    1.7738f, 0.0538f, -0.1203f, 0.2153f, -0.1446f, 0.1395f,
    -0.1526f, 0.0000f, -1.0006f, -0.1700f, 0.3010f, 0.5087f,
    0.0572f, 0.1824f, -0.1997f, 0.1881f, -0.1665f, -0.0798f,
    0.1425f, 0.2488f, 0.0963f, 0.1542f, 2.3378f, 0.0285f,
    0.2591f, -0.0045f, 3.1698f, 3.0241f, 0.0334f};
// clang-format on

}  // namespace sorvanel::fit

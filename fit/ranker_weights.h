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
    1.5324f, -0.2162f, 0.2072f, 0.4641f, -0.2597f, -0.0749f,
    -0.3914f, -1.8930f, -0.7743f, -0.0611f, 1.3267f, 0.4133f,
    -0.8017f, 0.1710f, -0.2337f, 0.1266f, 0.1027f, -0.0129f,
    0.1437f, 0.1765f, 0.0683f, -0.0506f, 2.6618f, 0.1391f,
    -0.0428f, -0.2549f, 4.0425f, 2.8713f, -1.6468f};
// clang-format on

}  // namespace sorvanel::fit

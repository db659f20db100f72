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
    1.6615f, -0.2230f, 0.2102f, 0.4681f, -0.2159f, -0.0382f,
    -0.3731f, -2.4903f, -1.1361f, -0.0923f, 0.8389f, 0.3955f,
    -0.5499f, 0.1474f, -0.2477f, 0.2053f, 0.1190f, -0.0233f,
    0.1367f, 0.2049f, 0.0872f, 0.1849f, 2.1659f, 0.0808f,
    0.1465f, -0.2492f, 3.5702f, 3.6361f, 0.0794f};
// clang-format on

}  // namespace sorvanel::fit

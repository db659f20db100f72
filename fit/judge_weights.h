// The judge's weights (fit/judge.h), one per feature of kJudgeFeatureNames, fitted by
// tools/fit-trainer/judge_train.py on the annotated development sets (LS07 trial, CoInCo
// development, SWORDS test) with the default masked model.
#pragma once

namespace sorvanel::fit {

// clang-format off
inline constexpr float kJudgeWeights[43] = {
    1.9958f, -0.2830f, 0.2401f, 0.4140f, -0.1721f, -0.1579f,
    -0.2719f, -2.0572f, -0.8836f, -0.0152f, 0.5870f, 0.3841f,
    -0.5036f, 0.1368f, -0.1729f, 0.1713f, 0.0891f, -0.0670f,
    0.0382f, 0.1226f, 0.0412f, 0.2600f, 1.0900f, 0.0921f,
    0.1011f, -0.0381f, 2.4993f, 2.6476f, 0.3268f, 0.3348f,
    -0.0817f, 0.0945f, -0.0704f, 0.4254f, 0.3157f, -0.0918f,
    -0.0362f, 0.9004f, -0.3177f, -1.3393f, -0.2461f, 1.0367f,
    -0.0499f};
// clang-format on

}  // namespace sorvanel::fit

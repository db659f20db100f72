// The judge's weights (fit/judge.h), one per feature of kJudgeFeatureNames, fitted by
// tools/fit-trainer/judge_train.py on the annotated development sets (LS07 trial, CoInCo
// development, SWORDS test) with the default masked model.
#pragma once

namespace sorvanel::fit {

// clang-format off
inline constexpr float kJudgeWeights[43] = {
    1.9792f, -0.2783f, 0.2360f, 0.4090f, -0.1720f, -0.1565f,
    -0.2732f, -2.0618f, -0.8862f, -0.0153f, 0.5766f, 0.3822f,
    -0.4947f, 0.1377f, -0.1727f, 0.1695f, 0.0884f, -0.0664f,
    0.0366f, 0.1225f, 0.0431f, 0.2535f, 1.0978f, 0.0876f,
    0.1123f, -0.0361f, 2.5271f, 2.6201f, 0.3274f, 0.2699f,
    -0.0542f, 0.0993f, -0.0758f, 0.4197f, 0.2828f, -0.0175f,
    -0.0028f, 0.9085f, -0.2920f, -1.3354f, -0.2407f, 1.0372f,
    -0.0485f};
// clang-format on

}  // namespace sorvanel::fit

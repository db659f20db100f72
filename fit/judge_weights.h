// The judge's weights (fit/judge.h), one per feature of kJudgeFeatureNames, fitted by
// tools/fit-trainer/judge_train.py on the annotated development sets (LS07 trial, CoInCo
// development, SWORDS test) with the default masked model.
#pragma once

namespace sorvanel::fit {

// clang-format off
inline constexpr float kJudgeWeights[43] = {
    1.9502f, -0.2802f, 0.2366f, 0.4109f, -0.1698f, -0.1589f,
    -0.2672f, -2.0669f, -0.8851f, -0.0164f, 0.5424f, 0.3842f,
    -0.4810f, 0.1380f, -0.1723f, 0.1650f, 0.0884f, -0.0669f,
    0.0375f, 0.1240f, 0.0457f, 0.2442f, 1.1182f, 0.0882f,
    0.0966f, -0.0312f, 2.5215f, 2.6353f, 0.3302f, 0.2422f,
    -0.0226f, 0.0916f, -0.0351f, 0.3849f, 0.2253f, 0.0706f,
    0.0574f, 0.8332f, -0.2258f, -1.3375f, -0.2460f, 1.0368f,
    -0.0511f};
// clang-format on

}  // namespace sorvanel::fit

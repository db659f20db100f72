// The judge's weights (fit/judge.h), one per feature of kJudgeFeatureNames, fitted by
// tools/fit-trainer/judge_train.py on the annotated development sets (LS07 trial, CoInCo
// development, SWORDS test) with the default masked model.
#pragma once

namespace sorvanel::fit {

// clang-format off
inline constexpr float kJudgeWeights[43] = {
    1.9635f, -0.2791f, 0.2356f, 0.4093f, -0.1696f, -0.1592f,
    -0.2663f, -2.0685f, -0.8837f, -0.0166f, 0.5349f, 0.3854f,
    -0.4720f, 0.1378f, -0.1730f, 0.1652f, 0.0872f, -0.0661f,
    0.0370f, 0.1233f, 0.0457f, 0.2430f, 1.1209f, 0.0819f,
    0.1096f, -0.0308f, 2.5267f, 2.6147f, 0.3347f, 0.2478f,
    -0.0194f, 0.0901f, -0.0473f, 0.3883f, 0.2010f, 0.1363f,
    0.0729f, 0.8092f, -0.2202f, -1.3408f, -0.2461f, 1.0366f,
    -0.0512f};
// clang-format on

}  // namespace sorvanel::fit

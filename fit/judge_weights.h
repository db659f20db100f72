// The judge's weights (fit/judge.h), one per feature in JudgeFeatureName's order, fitted by
// tools/fit-trainer/judge_train.py on the annotated development sets (LS07 trial, CoInCo
// development, SWORDS test) with the default masked model.
#pragma once

namespace sorvanel::fit {

// clang-format off
inline constexpr float kJudgeWeights[43] = {
    1.9078f, -0.6706f, 0.6234f, 0.7858f, -0.1532f, -0.1164f,
    -0.1932f, -1.9968f, -0.8942f, -0.0152f, 0.5240f, 0.3322f,
    -0.4984f, 0.0775f, -0.1484f, 0.2039f, 0.1123f, -0.0516f,
    0.0202f, 0.1154f, 0.0520f, 0.2586f, 1.1223f, 0.1214f,
    0.1003f, -0.0034f, 2.5588f, 2.9057f, 0.4196f, 0.4458f,
    -0.1328f, 0.0863f, -0.0746f, 0.3853f, 0.8246f, 0.3986f,
    0.1694f, -0.2364f, 0.1363f, -1.9074f, -0.2244f, 1.0397f,
    -0.0840f};
// clang-format on

}  // namespace sorvanel::fit

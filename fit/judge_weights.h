// The judge's weights (fit/judge.h), one per feature of kJudgeFeatureNames, fitted by
// tools/fit-trainer/judge_train.py on the annotated development sets (LS07 trial, CoInCo
// development, SWORDS test) with the default masked model.
#pragma once

namespace sorvanel::fit {

// clang-format off
inline constexpr float kJudgeWeights[43] = {
    1.9590f, -0.2799f, 0.2370f, 0.4115f, -0.1699f, -0.1583f,
    -0.2663f, -2.0675f, -0.8845f, -0.0166f, 0.5493f, 0.3860f,
    -0.4840f, 0.1368f, -0.1732f, 0.1667f, 0.0890f, -0.0670f,
    0.0374f, 0.1244f, 0.0453f, 0.2501f, 1.1095f, 0.0873f,
    0.0931f, -0.0420f, 2.5299f, 2.6118f, 0.3285f, 0.2558f,
    -0.0272f, 0.0861f, -0.0359f, 0.3877f, 0.2114f, 0.0992f,
    0.0642f, 0.8232f, -0.2295f, -1.3400f, -0.2483f, 1.0366f,
    -0.0501f};
// clang-format on

}  // namespace sorvanel::fit

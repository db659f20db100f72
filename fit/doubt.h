// When a replacement the fit chose is doubtful: the chance the judge gives it, that a reader
// accepts it where it stands, is under the bar. The window's underline, its tooltip and menu,
// the command line's colours and its report all decide by these two functions, so that a
// percentage shown and a mark never disagree.
#pragma once

#include <algorithm>
#include <cmath>

namespace sorvanel::fit {

// Replacements whose chance is under this are doubtful. Measured held out on the annotated
// sets with Best: about a third of the replacements fall under it, and some 84% of the
// others are acceptable, against 75% of all.
inline constexpr float kDoubtfulBelow = 0.6f;

inline bool Doubtful(float chance) { return chance < kDoubtfulBelow; }

// The chance as the whole percentage shown to the user. Rounded down, so that a doubtful
// chance never shows as the bar itself ("50%" at 0.496) and every percentage under the bar's
// is marked.
inline int ShownPercent(float chance) {
  return std::clamp(static_cast<int>(std::floor(chance * 100.0f + 1e-4f)), 0, 100);
}

}  // namespace sorvanel::fit

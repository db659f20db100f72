// Small text routines of the run: counting, the share rule, alternatives and letter case.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "rewrite/run.h"
#include "thesaurus/text.h"

namespace sorvanel {

size_t CharCount(std::string_view text, char c) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), c));
}

size_t ShareTarget(int share, size_t found) {
  static constexpr size_t kPercent[] = {20, 40, 60, 80, 100};
  if (share < 0 || share > 4) return 0;
  if (share == 4) return found;
  // found * p / 100 without overflow for any size_t.
  const size_t p = kPercent[share];
  return found / 100 * p + found % 100 * p / 100;
}

std::vector<std::string_view> SplitAlternatives(std::string_view value) {
  std::vector<std::string_view> items;
  size_t start = 0;
  for (;;) {
    const size_t bar = value.find('|', start);
    const size_t end = bar == std::string_view::npos ? value.size() : bar;
    if (end > start) items.push_back(value.substr(start, end - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return items;
}

void WriteMatchingCase(char* out, std::string_view original, std::string_view replacement) {
  size_t upper = 0;
  size_t letters = 0;
  bool first_upper = false;
  bool rest_lower = true;
  for (const char c : original) {
    if (!IsAsciiLetter(static_cast<unsigned char>(c))) continue;
    const bool is_upper = c >= 'A' && c <= 'Z';
    if (letters == 0) {
      first_upper = is_upper;
    } else if (is_upper) {
      rest_lower = false;
    }
    upper += is_upper ? 1 : 0;
    ++letters;
  }
  std::memcpy(out, replacement.data(), replacement.size());
  if (upper == 0) return;
  if (letters >= 2 && upper == letters) {
    for (size_t i = 0; i < replacement.size(); ++i) out[i] = AsciiUpper(out[i]);
    return;
  }
  if (first_upper && rest_lower) {
    for (size_t i = 0; i < replacement.size(); ++i) {
      if (IsAsciiLetter(static_cast<unsigned char>(out[i]))) {
        out[i] = AsciiUpper(out[i]);
        break;
      }
    }
  }
}

std::string MatchCase(std::string_view original, std::string_view replacement) {
  std::string result(replacement.size(), '\0');
  WriteMatchingCase(result.data(), original, replacement);
  return result;
}

}  // namespace sorvanel

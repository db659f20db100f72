// Small text routines of the run: counting, the share rule, alternatives, letter case and the
// combining marks of the word scan.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rewrite/run.h"
#include "rewrite/scan.h"
#include "thesaurus/text.h"

#include <utf8proc.h>

namespace sorvanel {

size_t OtherCombiningMarkAt(const unsigned char* p, size_t n) {
  utf8proc_int32_t cp = 0;
  const utf8proc_ssize_t got =
      utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(std::min<size_t>(n, 4)), &cp);
  if (got <= 0 || utf8proc_category(cp) != UTF8PROC_CATEGORY_MN) return 0;
  return static_cast<size_t>(got);
}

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
  SplitAlternatives(value, items);
  return items;
}

void SplitAlternatives(std::string_view value, std::vector<std::string_view>& items) {
  items.clear();
  size_t start = 0;
  for (;;) {
    const size_t bar = value.find('|', start);
    const size_t end = bar == std::string_view::npos ? value.size() : bar;
    if (end > start) items.push_back(value.substr(start, end - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
}

namespace {

enum class CasePattern { kAsIs, kTitle, kUpper };

bool IsLetterCategory(utf8proc_int32_t c) {
  const utf8proc_category_t category = utf8proc_category(c);
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO;
}

// The case pattern of `original`, letter by letter: all lower (or no upper letter): as it
// stands; first letter upper and the rest not: Title; two letters or more, all upper: UPPER;
// any other mix: as it stands. Bytes that are no letter (or no UTF-8) do not count.
CasePattern PatternOf(std::string_view original) {
  size_t upper = 0;
  size_t letters = 0;
  bool first_upper = false;
  bool rest_lower = true;
  auto letter = [&](bool is_upper) {
    if (letters == 0) {
      first_upper = is_upper;
    } else if (is_upper) {
      rest_lower = false;
    }
    upper += is_upper ? 1 : 0;
    ++letters;
  };
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(original.data());
  const auto n = static_cast<utf8proc_ssize_t>(original.size());
  for (utf8proc_ssize_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      if (IsAsciiLetter(c)) letter(c <= 'Z');
      ++i;
      continue;
    }
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t got = utf8proc_iterate(p + i, n - i, &cp);
    if (got <= 0) {
      ++i;  // not UTF-8: no letter
      continue;
    }
    if (IsLetterCategory(cp)) {
      const utf8proc_category_t category = utf8proc_category(cp);
      letter(category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LT);
    }
    i += got;
  }
  if (upper == 0) return CasePattern::kAsIs;
  if (letters >= 2 && upper == letters) return CasePattern::kUpper;
  if (first_upper && rest_lower) return CasePattern::kTitle;
  return CasePattern::kAsIs;
}

void AppendCodePoint(std::string& out, utf8proc_int32_t cp) {
  utf8proc_uint8_t bytes[4];
  const utf8proc_ssize_t n = utf8proc_encode_char(cp, bytes);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

// `replacement` (not ASCII) in `pattern` (Title or UPPER), through utf8proc's simple case
// mappings. A replacement that is not valid UTF-8 has its ASCII letters mapped only, as
// FoldCase folds such text.
std::string MapNonAscii(CasePattern pattern, std::string_view replacement) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(replacement.data());
  const auto n = static_cast<utf8proc_ssize_t>(replacement.size());
  bool valid = true;
  for (utf8proc_ssize_t i = 0; i < n && valid;) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t got = utf8proc_iterate(p + i, n - i, &cp);
    valid = got > 0;
    i += got;
  }
  std::string out;
  out.reserve(replacement.size() + 8);
  if (!valid) {
    out.assign(replacement);
    if (pattern == CasePattern::kUpper) {
      for (char& c : out) c = AsciiUpper(c);
    } else if (!out.empty()) {
      out[0] = AsciiUpper(out[0]);
    }
    return out;
  }
  for (utf8proc_ssize_t i = 0; i < n;) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t got = utf8proc_iterate(p + i, n - i, &cp);
    if (pattern == CasePattern::kUpper) {
      AppendCodePoint(out, utf8proc_toupper(cp));
    } else {
      // Title: the first character only, when it is a letter; the rest as it stands.
      AppendCodePoint(out, IsLetterCategory(cp) ? utf8proc_totitle(cp) : cp);
      out.append(replacement.substr(static_cast<size_t>(i + got)));
      return out;
    }
    i += got;
  }
  return out;
}

}  // namespace

// True when `original` is ASCII without an upper-case letter: then the replacement stands as
// it is. Eight bytes at a time: an ASCII upper-case letter is the only ASCII letter whose
// 0x20 bit is clear, and a byte that fails the test goes to the letter-by-letter rule.
bool IsAsciiWithoutUpper(std::string_view original) {
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  constexpr uint64_t kCase = 0x2020202020202020ULL;
  const char* p = original.data();
  size_t n = original.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    if ((chunk & kHigh) != 0 || (chunk & kCase) != kCase) return false;
  }
  for (; n > 0; ++p, --n) {
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80 || (c & 0x20) == 0) return false;
  }
  return true;
}

size_t MatchingCaseLength(std::string_view original, std::string_view replacement) {
  if (IsAscii(replacement)) return replacement.size();
  const CasePattern pattern = PatternOf(original);
  if (pattern == CasePattern::kAsIs) return replacement.size();
  return MapNonAscii(pattern, replacement).size();
}

size_t WriteMatchingCase(char* out, std::string_view original, std::string_view replacement) {
  if (IsAsciiWithoutUpper(original)) {  // the common case: a lower-case word
    std::memcpy(out, replacement.data(), replacement.size());
    return replacement.size();
  }
  const CasePattern pattern = PatternOf(original);
  if (pattern == CasePattern::kAsIs) {
    std::memcpy(out, replacement.data(), replacement.size());
    return replacement.size();
  }
  if (IsAscii(replacement)) {
    // ASCII: every letter keeps its length.
    std::memcpy(out, replacement.data(), replacement.size());
    if (pattern == CasePattern::kUpper) {
      for (size_t i = 0; i < replacement.size(); ++i) out[i] = AsciiUpper(out[i]);
    } else if (!replacement.empty()) {
      out[0] = AsciiUpper(out[0]);
    }
    return replacement.size();
  }
  const std::string mapped = MapNonAscii(pattern, replacement);
  std::memcpy(out, mapped.data(), mapped.size());
  return mapped.size();
}

std::string MatchCase(std::string_view original, std::string_view replacement) {
  std::string result(MatchingCaseLength(original, replacement), '\0');
  WriteMatchingCase(result.data(), original, replacement);
  return result;
}

}  // namespace sorvanel

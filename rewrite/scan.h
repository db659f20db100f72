// The word scan: a word is a maximal run of letters whose neighbours on both sides are
// non-word characters (not a letter, digit or underscore) or an end of the text. Letters
// are the ASCII letters and the letters of the Latin scripts decoded from UTF-8: Latin-1
// Supplement, Latin Extended-A and -B, Latin Extended Additional (design item 10), so
// "résumé" is one word. Every other byte of 0x80 and above (other scripts, CJK, symbols,
// invalid UTF-8) is a non-word character and splits words as a space does.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "thesaurus/text.h"

namespace sorvanel {

// Byte classes of the scan: 0 non-word, 1 ASCII letter, 2 digit or underscore, 4 a byte that
// may start a Latin letter of two or three bytes (C2..C9, E1), decided by LatinLetterAt.
struct WordByteClasses {
  unsigned char of[256] = {};
  constexpr WordByteClasses() {
    for (int c = 'a'; c <= 'z'; ++c) of[c] = of[c - 32] = 1;
    for (int c = '0'; c <= '9'; ++c) of[c] = 2;
    of[static_cast<unsigned char>('_')] = 2;
    for (int c = 0xC2; c <= 0xC9; ++c) of[c] = 4;
    of[0xE1] = 4;
  }
};
inline constexpr WordByteClasses kWordBytes{};

// True for the code points of U+0080..U+024F and U+1E00..U+1EFF that are letters of the
// Latin script: ª, º, À..Ö, Ø..ö, ø..ɏ and all of Latin Extended Additional.
constexpr bool IsLatinLetter(char32_t c) {
  if (c < 0x80) return false;
  if (c < 0xC0) return c == 0xAA || c == 0xBA;
  if (c <= 0x24F) return c != 0xD7 && c != 0xF7;
  return c >= 0x1E00 && c <= 0x1EFF;
}

// The length in bytes (2 or 3) of the well-formed UTF-8 Latin letter at p[i], or 0 when
// none starts there. Reads no byte at or past n.
inline size_t LatinLetterAt(const unsigned char* p, size_t i, size_t n) {
  const unsigned char lead = p[i];
  if (lead >= 0xC2 && lead <= 0xC9) {
    if (i + 1 >= n || (p[i + 1] & 0xC0) != 0x80) return 0;
    const char32_t c = (static_cast<char32_t>(lead & 0x1F) << 6) | (p[i + 1] & 0x3F);
    return IsLatinLetter(c) ? 2 : 0;
  }
  if (lead == 0xE1) {
    // U+1E00..U+1EFF: E1 B8..BB, then one continuation byte.
    if (i + 2 >= n || p[i + 1] < 0xB8 || p[i + 1] > 0xBB || (p[i + 2] & 0xC0) != 0x80) return 0;
    return 3;
  }
  return 0;
}

// Calls visit(start, length) for every word of `text`, from left to right, or, when the
// visitor takes a third argument, visit(start, length, ascii) with ascii true when the word
// holds ASCII letters only. Total: any bytes give a defined result in one pass.
template <typename Visit>
void ForEachWord(std::string_view text, Visit&& visit) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char first = kWordBytes.of[p[i]];
    if (first == 0 || (first == 4 && LatinLetterAt(p, i, n) == 0)) {
      ++i;
      continue;
    }
    // A run of word characters: it is a word only when it holds letters alone.
    const size_t start = i;
    unsigned char classes = 0;
    while (i < n) {
      const unsigned char c = kWordBytes.of[p[i]];
      if (c == 0) break;
      if (c == 4) {
        const size_t letter = LatinLetterAt(p, i, n);
        if (letter == 0) break;
        classes |= 4;
        i += letter;
        continue;
      }
      classes |= c;
      ++i;
    }
    if ((classes & 2) != 0) continue;
    if constexpr (std::is_invocable_v<Visit&, size_t, size_t, bool>) {
      visit(start, i - start, classes == 1);
    } else {
      visit(start, i - start);
    }
  }
}

}  // namespace sorvanel

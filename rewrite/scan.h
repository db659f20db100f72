// The word scan: a word is a maximal run of ASCII letters whose neighbours on both sides
// are non-word characters (not a letter, digit or underscore) or an end of the text. Bytes
// of 0x80 and above are non-word characters, so UTF-8 text splits words as a space does.
#pragma once

#include <cstddef>
#include <string_view>

#include "thesaurus/text.h"

namespace sorvanel {

// Calls visit(start, length) for every word of `text`, from left to right. Total: any bytes
// give a defined result in one pass.
// Byte classes of the scan: 0 non-word, 1 ASCII letter, 2 digit or underscore.
struct WordByteClasses {
  unsigned char of[256] = {};
  constexpr WordByteClasses() {
    for (int c = 'a'; c <= 'z'; ++c) of[c] = of[c - 32] = 1;
    for (int c = '0'; c <= '9'; ++c) of[c] = 2;
    of[static_cast<unsigned char>('_')] = 2;
  }
};
inline constexpr WordByteClasses kWordBytes{};

// Calls visit(start, length) for every word of `text`, from left to right. Total: any bytes
// give a defined result in one pass.
template <typename Visit>
void ForEachWord(std::string_view text, Visit&& visit) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (kWordBytes.of[p[i]] == 0) {
      ++i;
      continue;
    }
    // A run of word characters: it is a word only when it holds letters alone.
    const size_t start = i;
    unsigned char classes = 0;
    while (i < n && kWordBytes.of[p[i]] != 0) classes |= kWordBytes.of[p[i++]];
    if (classes == 1) visit(start, i - start);
  }
}

}  // namespace sorvanel

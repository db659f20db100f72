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
template <typename Visit>
void ForEachWord(std::string_view text, Visit&& visit) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!IsWordChar(c)) {
      ++i;
      continue;
    }
    // A run of word characters: it is a word only when it holds letters alone.
    const size_t start = i;
    bool letters_only = true;
    while (i < n && IsWordChar(static_cast<unsigned char>(text[i]))) {
      letters_only = letters_only && IsAsciiLetter(static_cast<unsigned char>(text[i]));
      ++i;
    }
    if (letters_only) visit(start, i - start);
  }
}

}  // namespace sorvanel

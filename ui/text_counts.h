// Counting the words and characters of an editor's text, for the counts the window shows.
// A pure function.
#pragma once

#include <utility>

#include <QString>

namespace sorvanel {

// The words of `text` (runs of letters, digits and combining marks, with apostrophes and
// hyphens inside them; a character outside the BMP counts as a letter) and its characters
// other than line breaks (LF, U+2028, U+2029), a surrogate pair counting once. `text` may be
// a document's raw text.
std::pair<qsizetype, qsizetype> WordsAndCharacters(const QString& text);

}  // namespace sorvanel

// Word and character counts.
#include "ui/text_counts.h"

namespace sorvanel {

// A single pass over the UTF-16 units finds both counts: a word is counted where its run starts,
// and characters are what remains of the size after subtractions.
std::pair<qsizetype, qsizetype> WordsAndCharacters(const QString& text) {
  qsizetype words = 0;
  qsizetype breaks = 0;
  qsizetype low_surrogates = 0;
  bool in_word = false;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    bool word_char;
    if (u < 0x80) {
      // Most of an English article: no lookup in the character tables.
      word_char = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                  (in_word && (u == '\'' || u == '-'));
      if (u == '\n') ++breaks;
    } else {
      if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) ++breaks;
      if (c.isLowSurrogate()) ++low_surrogates;
      word_char =
          c.isLetterOrNumber() || c.isMark() || c.isSurrogate() || (in_word && c == QChar(0x2019));
    }
    // "don't" counts once because the apostrophe keeps in_word true; a leading one starts nothing.
    if (word_char && !in_word) ++words;
    in_word = word_char;
  }
  // "a", LF and a surrogate pair: 4 - 1 - 1 = 2.
  return {words, text.size() - breaks - low_surrogates};
}

}  // namespace sorvanel

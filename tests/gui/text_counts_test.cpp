// Word and character counts of an editor's text.
#include "ui/text_counts.h"

#include <gtest/gtest.h>

namespace sorvanel {
namespace {

TEST(TextCountsTest, WordsAndCharactersWithoutLineBreaks) {
  const struct {
    QString text;
    qsizetype words;
    qsizetype characters;
  } cases[] = {
      {QString(), 0, 0},
      {QStringLiteral("A quick fox."), 3, 12},
      {QStringLiteral("don't stop, well-known 3rd"), 4, 26},
      {QStringLiteral("  -- ' ... "), 0, 11},
      {QStringLiteral("one\ntwo\u2029three\u2028four"), 4, 15},  // breaks are no characters
      {QStringLiteral("naïve café 狐狸"), 3, 13},
      {QStringLiteral("cafe\u0301 ok"), 2, 8},  // a combining mark belongs to its word
      {QStringLiteral("😀 smile"), 2, 7},        // a pair of surrogates is one character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    const auto [words, characters] = WordsAndCharacters(c.text);
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(characters, c.characters);
  }
}

}  // namespace
}  // namespace sorvanel

// Articles as files: decoding what a dropped file holds and encoding what "Save as" writes.
#include "ui/article_file.h"

#include <gtest/gtest.h>

namespace sorvanel {
namespace {

TEST(ArticleFileTest, DecodeReadsUtf8AndMarksEveryBadByte) {
  const struct {
    const char* name;
    QByteArray bytes;
    QString text;
    bool invalid;
  } cases[] = {
      {"plain", "quick fox", QStringLiteral("quick fox"), false},
      {"byte order mark dropped", "\xef\xbb\xbfquick", QStringLiteral("quick"), false},
      {"CR LF, lone CR, LF", "a\r\nb\rc\nd\n\r", QStringLiteral("a\nb\nc\nd\n\n"), false},
      {"accents and CJK", "na\xc3\xafve \xe7\x8b\x90", QStringLiteral("naïve 狐"), false},
      {"latin-1 byte", "caf\xe9!", QStringLiteral("caf\uFFFD!"), true},
      {"two stray bytes",
       "a\xff\xfe"
       "b",
       QStringLiteral("a\uFFFD\uFFFDb"), true},
      {"cut-off character at the end", "ab\xe7\x8b", QStringLiteral("ab\uFFFD\uFFFD"), true},
      {"empty", "", QString(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedArticle article = DecodeArticle(c.bytes);
    EXPECT_EQ(article.text, c.text);
    EXPECT_EQ(article.had_invalid_bytes, c.invalid);
  }
}

TEST(ArticleFileTest, EncodeEndsEveryLineWithOneLineFeed) {
  const struct {
    QString text;
    QByteArray bytes;
  } cases[] = {
      {QStringLiteral("one"), "one\n"},
      {QStringLiteral("one\ntwo\n"), "one\ntwo\n"},
      {QStringLiteral("a\r\nb\rc\u2029d\u2028e"), "a\nb\nc\nd\ne\n"},
      {QStringLiteral("a\n\n"), "a\n\n"},
      {QStringLiteral("狐狸"), "\xe7\x8b\x90\xe7\x8b\xb8\n"},
      {QString(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(EncodeArticle(c.text), c.bytes);
  }
}

}  // namespace
}  // namespace sorvanel

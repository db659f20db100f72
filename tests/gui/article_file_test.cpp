// Articles as files: decoding what a dropped file holds and encoding what "Save as" writes.
#include "ui/article_file.h"

#include <gtest/gtest.h>

namespace sorvanel {
namespace {

// The rows pin an order of choice: UTF-8 with at least one valid multi-byte character stays UTF-8
// despite a stray byte, which becomes U+FFFD, while high bytes that form no such character are
// read as Windows-1252. Text that is refused comes back empty, but an empty file counts as UTF-8.
TEST(ArticleFileTest, DecodeReadsUtf8OrWindows1252AndRefusesWhatIsNotText) {
  using Encoding = DecodedArticle::Encoding;
  const struct {
    const char* name;
    // Rows holding NUL bytes pass their length, since a QByteArray built from a bare literal ends
    // at the first NUL: the UTF-16 row is 2 mark bytes plus 5 units of 2, so 12.
    QByteArray bytes;
    // Line breaks are expected as LF, and only CR followed by LF counts as one break: the closing
    // "\n\r" gives two.
    QString text;
    Encoding encoding;
    // True only where a byte was lost to U+FFFD; the Windows-1252 rows keep every byte as a
    // character.
    bool invalid;
    // Defaults to false so that only the rows with a UTF-8 mark before Windows-1252 text need to
    // give it.
    bool mark_contradicted = false;
  } cases[] = {
      {"plain", "quick fox", QStringLiteral("quick fox"), Encoding::kUtf8, false},
      {"byte order mark dropped", "\xef\xbb\xbfQuick fox", QStringLiteral("Quick fox"),
       Encoding::kUtf8, false},
      {"CR LF, lone CR, LF", "a\r\nb\rc\nd\n\r", QStringLiteral("a\nb\nc\nd\n\n"), Encoding::kUtf8,
       false},
      {"accents and CJK", "na\xc3\xafve \xe7\x8b\x90", QStringLiteral("naïve 狐"), Encoding::kUtf8,
       false},
      {"UTF-8 with a stray byte", "na\xc3\xafve caf\xe9 \xe7\x8b\x90",
       QStringLiteral("naïve caf\uFFFD 狐"), Encoding::kUtf8, true},
      // A mark before bytes that are not UTF-8: a Windows-1252 text, every character kept.
      {"byte order mark, then a stray byte",
       "\xef\xbb\xbf"
       "caf\xe9",
       QStringLiteral("café"), Encoding::kWindows1252, false, true},
      {"byte order mark, then windows-1252 quotes and letters",
       "\xef\xbb\xbf\x93" "Caf\xe9s\x94 \x80 5, \x9f\x8a",
       QStringLiteral("\u201cCafés\u201d \u20ac 5, \u0178\u0160"), Encoding::kWindows1252, false,
       true},
      {"byte order mark, UTF-8 with a stray byte",
       "\xef\xbb\xbfna\xc3\xafve caf\xe9 \xe7\x8b\x90",
       QStringLiteral("naïve caf\uFFFD 狐"), Encoding::kUtf8, true},
      // No UTF-8 character at all: a legacy 8-bit text.
      {"latin-1 byte", "caf\xe9 au lait", QStringLiteral("café au lait"), Encoding::kWindows1252,
       false},
      {"windows-1252 quotes and euro", "\x93quoted\x94 \x80 5",
       QStringLiteral("\u201cquoted\u201d \u20ac 5"), Encoding::kWindows1252, false},
      {"two stray bytes",
       "a\xff\xfe"
       "b",
       QStringLiteral("aÿþb"), Encoding::kWindows1252, false},
      {"UTF-16 with its mark",
       QByteArray("\xff\xfe"
                  "c\0a\0f\0\xe9\0\n\0",
                  12),
       QStringLiteral("café\n"), Encoding::kUtf16Or32, false},
      {"NUL byte", QByteArray("text\0more", 9), QString(), Encoding::kNotText, false},
      {"control characters",
       "\x7f"
       "ELF\x02\x01\x01\x03>",
       QString(), Encoding::kNotText, false},
      {"empty", "", QString(), Encoding::kUtf8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedArticle article = DecodeArticle(c.bytes);
    EXPECT_EQ(article.text, c.text);
    EXPECT_EQ(article.encoding, c.encoding);
    EXPECT_EQ(article.had_invalid_bytes, c.invalid);
    EXPECT_EQ(article.mark_contradicted, c.mark_contradicted);
  }
}

// A final line feed is added only where the text lacks one, and empty text stays at zero bytes. In
// the third row four different breaks become four line feeds, and a fifth closes "e".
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

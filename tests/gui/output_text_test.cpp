// Decoding the engine's output for the editor and mapping byte offsets to positions.
#include "ui/output_text.h"

#include <string>

#include <gtest/gtest.h>

namespace sorvanel {
namespace {

// The reference for valid UTF-8: Qt's own decoder, with each CR LF as one break.
int QtPosition(const std::string& bytes, size_t offset) {
  QString prefix = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(offset));
  return static_cast<int>(prefix.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).size());
}

TEST(OutputText, ValidTextAgreesWithQtAtEveryCharacterStart) {
  // Long enough to cross many checkpoints, with characters of every length across them.
  std::string bytes;
  for (int i = 0; i < 40; ++i) bytes += "ab\r\ncafé 世界 😀 x\r\n";
  const OutputText output(bytes);
  QString expected = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  ASSERT_EQ(output.text(), expected);
  for (size_t b = 0; b <= bytes.size(); ++b) {
    const bool starts = b == bytes.size() ||
                        ((static_cast<unsigned char>(bytes[b]) & 0xC0) != 0x80 &&
                         !(bytes[b] == '\n' && b > 0 && bytes[b - 1] == '\r'));
    if (!starts) continue;
    ASSERT_EQ(output.Position(b), QtPosition(bytes, b)) << "byte " << b;
  }
}

TEST(OutputText, EveryByteGivesADefinedCharacter) {
  const struct {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"a\rb\nc\r\n", u"a\nb\nc\n"},
      {"\xff", u"\uFFFD"},
      {"\xe4\xb8", u"\uFFFD\uFFFD"},         // a sequence cut short
      {"\xc0\xaf", u"\uFFFD\uFFFD"},         // an overlong form
      {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a UTF-16 surrogate
      {"\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {std::string("x\0y", 3), std::u16string(u"x\0y", 3)},
  };
  for (const auto& c : cases) {
    const OutputText output(c.bytes);
    EXPECT_EQ(output.text(), QString::fromStdU16String(c.text));
    EXPECT_EQ(output.Position(c.bytes.size()), output.text().size());
  }
}

TEST(OutputText, OffsetsInsideACharacterCountThatCharacter) {
  const OutputText output("a世b\r\nc");  // 世 is 3 bytes; CR LF is one position
  const int expected[] = {0, 1, 2, 2, 2, 3, 4, 4, 5, 5};
  for (size_t b = 0; b < std::size(expected); ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(output.Position(b), expected[b]);
  }
}

}  // namespace
}  // namespace sorvanel

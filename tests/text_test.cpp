// The text form of a list of lines, trimming and comparison ignoring case.
#include "thesaurus/text.h"

#include <gtest/gtest.h>

namespace sorvanel {
namespace {

using Lines = std::vector<std::string>;

TEST(TextFormTest, SplitsAtEveryKindOfBreak) {
  const struct {
    std::string text;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: two breaks with an empty line between
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\n", {""}},
      {"a\nb\0c\nd", {"a", "b"}},  // a zero byte ends the text
      {std::string("x\0y", 3), {"x"}},
      {"a\x0b\x0c\x85z", {"a\x0b\x0c\x85z"}},  // other line-end bytes stay inside a line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitLines(c.text), c.lines);
  }
}

TEST(TextFormTest, JoinPutsCrLfAfterEveryLineAndRoundTrips) {
  EXPECT_EQ(JoinLines({}), "");
  EXPECT_EQ(JoinLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
  const Lines lines = {"one", "", "two words", "\t"};
  EXPECT_EQ(SplitLines(JoinLines(lines)), lines);
}

TEST(TextTest, TrimRemovesSpacesAndControlBytesOnly) {
  EXPECT_EQ(Trim("  quick "), "quick");
  EXPECT_EQ(Trim("\t\x01 a b \r\x1f"), "a b");
  EXPECT_EQ(Trim("\x80x\xff"), "\x80x\xff");
  EXPECT_EQ(Trim("   "), "");
}

TEST(TextTest, EqualityIgnoresAsciiAndUnicodeCase) {
  EXPECT_TRUE(EqualsIgnoringCase("The", "tHE"));
  EXPECT_FALSE(EqualsIgnoringCase("the", "the "));
  EXPECT_TRUE(EqualsIgnoringCase("ÄRGER", "ärger"));
  EXPECT_TRUE(EqualsIgnoringCase("\xe2\x84\xaa", "k"));  // KELVIN SIGN folds to k
  EXPECT_FALSE(EqualsIgnoringCase("\xff\xfe" "A", "\xff\xfe" "b"));
  EXPECT_TRUE(EqualsIgnoringCase("\xff\xfe" "A", "\xff\xfe" "a"));  // invalid UTF-8: ASCII folding
}

}  // namespace
}  // namespace sorvanel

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

TEST(TextFormTest, EveryLineEndStyleGivesTheSameLines) {
  // LF, CR LF, bare CR and a mix cut the same lines; the cost of each style is in
  // bench/line_ends_bench (bare CR used to search the rest of the text for an LF per line).
  Lines lines;
  // Empty lines only where the mix ends them with a bare CR after a CR LF: a bare CR before
  // an empty line ended by LF would be read as one CR LF.
  for (int i = 0; i < 20000; ++i) {
    lines.push_back(i % 3 == 2 && i % 7 == 0 ? "" : "line " + std::to_string(i));
  }
  const std::string_view ends[] = {"\n", "\r\n", "\r"};
  for (int style = 0; style < 4; ++style) {
    SCOPED_TRACE(style);
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
      text += lines[i];
      text += ends[style < 3 ? style : i % 3];
    }
    Lines visited;
    ForEachLine(text, [&](size_t start, size_t length) { visited.push_back(text.substr(start, length)); });
    EXPECT_EQ(visited, lines);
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

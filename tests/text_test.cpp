// The text form of a list of lines, trimming, comparison ignoring case, and a byte-order
// mark before a thesaurus file's first entry.
#include "thesaurus/text.h"

#include <algorithm>
#include <cstdint>

#include <gtest/gtest.h>

#include "thesaurus/thesaurus.h"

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

TEST(TextFormTest, WorkingTextBuilderGivesTheLinesEachEndedByCrLfWhateverThePieces) {
  // Random texts of breaks, zero bytes and letters, appended in random pieces (a CR LF is
  // often cut in two): the result is every line that ForEachLine visits, then CR LF.
  uint64_t state = 99;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state >> 33);
  };
  static constexpr char kBytes[] = {'\r', '\n', '\0', 'a', 'b', '\xe2'};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const uint32_t size = next() % 40;
    for (uint32_t i = 0; i < size; ++i) text += kBytes[next() % sizeof kBytes];
    std::string expected;
    ForEachLine(text, [&](size_t start, size_t length) {
      expected.append(text, start, length);
      expected += "\r\n";
    });
    WorkingTextBuilder builder;
    for (size_t at = 0; at < text.size();) {
      const size_t piece = std::min<size_t>(text.size() - at, next() % 5);
      builder.Append(text.data() + at, piece);
      at += piece;
    }
    ASSERT_EQ(builder.Finish(), expected) << ::testing::PrintToString(text);
  }
  WorkingTextBuilder builder;
  EXPECT_EQ(builder.Finish(), "");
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

TEST(TextTest, AByteOrderMarkIsNoPartOfAThesaurusFilesFirstEntry) {
  const struct {
    std::string bytes;
    EntryFormat format;
  } cases[] = {
      {"\xEF\xBB\xBF\"quick\":\"fast\",\r\n\"slow\":\"lazy\",\r\n", EntryFormat::kColon},
      {"\xEF\xBB\xBF\" quick \" => \" fast \",\n\" slow \" => \" lazy \",\n", EntryFormat::kArrow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    ThesaurusStore store;
    EXPECT_EQ(LoadEntries(c.bytes, c.format, store), 2u);
    ASSERT_EQ(store.LineCount(), 2u);
    EXPECT_EQ(store.Line(0), "quick=fast");
  }
}

}  // namespace
}  // namespace sorvanel

// The text form of a list of lines, trimming, comparison ignoring case, a byte-order mark
// before a thesaurus file's first entry, and combining marks in the word scan.
#include "thesaurus/text.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>

#include <gtest/gtest.h>
#include <utf8proc.h>

#include "rewrite/scan.h"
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
  // A letter and its combining accent equal the precomposed letter, in either case.
  EXPECT_TRUE(EqualsIgnoringCase("cafe\xcc\x81", "CAF\xc3\x89"));
  EXPECT_EQ(FoldCase("Cafe\xcc\x81"), FoldCase("caf\xc3\xa9"));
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

std::vector<std::string> WordsOf(const std::string& text) {
  std::vector<std::string> words;
  ForEachWord(text, [&](size_t s, size_t n) { words.push_back(text.substr(s, n)); });
  return words;
}

TEST(WordScanTest, CombiningMarksBelongToTheWordTheyFollow) {
  const struct {
    std::string text;
    Lines words;
  } cases[] = {
      // Decomposed accents (U+0301, U+0308, U+0327), two marks on one letter (U+0323 U+0302).
      {"her re\xcc\x81sume\xcc\x81, nai\xcc\x88ve garc\xcc\xa7on",
       {"her", "re\xcc\x81sume\xcc\x81", "nai\xcc\x88ve", "garc\xcc\xa7on"}},
      {"Vie\xcc\xa3\xcc\x82t ok", {"Vie\xcc\xa3\xcc\x82t", "ok"}},
      // Marks beyond U+036F: U+1DC4 (E1 B7 84), U+20D7 (E2 83 97), U+FE20, U+E0100 (four bytes).
      {"a\xe1\xb7\x84" "b c\xe2\x83\x97 d\xef\xb8\xa0" "e f\xf3\xa0\x84\x80g",
       {"a\xe1\xb7\x84" "b", "c\xe2\x83\x97", "d\xef\xb8\xa0" "e", "f\xf3\xa0\x84\x80g"}},
      // A mark after a Latin letter of two bytes, and at the end of the text.
      {"\xc3\xa9\xcc\x81x o\xcc\x81", {"\xc3\xa9\xcc\x81x", "o\xcc\x81"}},
      // A mark that follows no letter starts no word; a word with a digit stays no word.
      {"\xcc\x81" "abc \xce\xb1\xcc\x81 x2\xcc\x81y z", {"abc", "z"}},
      // Not marks: punctuation after a word, a modifier letter (U+02B0), a spacing accent
      // (U+00B4), an enclosing mark (U+20DD), a mark cut short, U+0370.
      {"end\xe2\x80\x99s a\xca\xb0 b\xc2\xb4 c\xe2\x83\x9d d\xcc e\xcd\xb0",
       {"end", "s", "a", "b", "c", "d", "e"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WordsOf(c.text), c.words);
  }
}

TEST(WordScanTest, EveryCombiningMarkOfUtf8procContinuesAWord) {
  // The scan's table of bytes that may start a mark against utf8proc's categories.
  for (utf8proc_int32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const bool mark = utf8proc_category(cp) == UTF8PROC_CATEGORY_MN;
    utf8proc_uint8_t bytes[4];
    const auto size = static_cast<size_t>(utf8proc_encode_char(cp, bytes));
    const std::string text = "a" + std::string(reinterpret_cast<const char*>(bytes), size) + "b";
    const Lines words = WordsOf(text);
    if (mark) {
      ASSERT_EQ(words, Lines{text}) << std::hex << cp;
    } else if (!IsLatinLetter(static_cast<char32_t>(cp))) {
      ASSERT_EQ(words, (Lines{"a", "b"})) << std::hex << cp;
    }
  }
}

TEST(WordScanTest, BlockScanAgreesWithByteByByteScanAroundCombiningMarks) {
  // Marks where a 64-byte ASCII block ends or begins, after runs with digits, and cut short.
  const std::vector<std::string> pieces = {
      "a", "Quick", " ", "\n", "2", "_", "\xcc\x81", "\xcd\xaf", "\xcc", "\xe2\x83\x97",
      "\xe2\x80\x99", "\xf3\xa0\x84\x80", "\xf3\xa0", "\xc3\xa9", "\xe4\xb8\xad",
      std::string(63, 'w'), std::string(64, 'Z'), std::string(61, ' ')};
  std::mt19937 rng(5);
  using Word = std::tuple<size_t, size_t, bool>;
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const size_t count = rng() % 40;
    for (size_t k = 0; k < count; ++k) text += pieces[rng() % pieces.size()];
    std::vector<Word> blocks, bytes;
    ForEachWord(text, [&](size_t s, size_t n, bool a) { blocks.emplace_back(s, n, a); });
    ForEachWordByteByByte(text, [&](size_t s, size_t n, bool a) { bytes.emplace_back(s, n, a); });
    ASSERT_EQ(blocks, bytes) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace sorvanel

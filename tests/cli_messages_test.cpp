// The command line's message catalogue: every text in both languages with the same
// placeholders, filling them in, and the engine's texts it translates.
#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <vector>
#include <string>

#include "cli/messages.h"

namespace sorvanel::cli {
namespace {

// Returns the digits that follow a percent sign as a set, so two texts compare equal when they use
// the same placeholders, even if a translation puts them in another order or repeats one.
std::set<char> Placeholders(const std::string& text) {
  std::set<char> found;
  // Writing the bound as i + 1 rather than size() - 1 keeps an empty text from wrapping the
  // unsigned size around, and lets text[i + 1] be read on every pass.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') found.insert(text[i + 1]);
  }
  return found;
}

// In UTF-8 every byte of a character outside ASCII is 0x80 or above, so one such byte settles it.
// The cast matters where char is signed: there those bytes are negative and would never compare as
// 0x80 or more.
bool HoldsNonAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

TEST(CliMessagesTest, EveryMessageHasBothLanguagesWithTheSamePlaceholders) {
  // Walks the enumerators by number up to kCount, so a message added before kCount is checked here
  // without touching the test.
  for (int i = 0; i < static_cast<int>(Message::kCount); ++i) {
    SCOPED_TRACE(i);
    const std::string english = MessageText(static_cast<Message>(i), Language::kEnglish);
    const std::string chinese = MessageText(static_cast<Message>(i), Language::kChinese);
    EXPECT_FALSE(english.empty());
    // A Chinese text that is the English one left untranslated has no Chinese in it.
    EXPECT_TRUE(HoldsNonAscii(chinese)) << chinese;
    EXPECT_FALSE(HoldsNonAscii(english)) << english;
    EXPECT_EQ(Placeholders(english), Placeholders(chinese)) << english << " / " << chinese;
  }
}

// The ASCII marks , ; : ( ) in `text` that stand next to Chinese (the nearest character
// that is not a blank, a quote or a placeholder, on either side, is Chinese or a full-width
// mark), with their places; Chinese text takes the full-width marks ，；：（）, as the window's does.
std::vector<std::string> AsciiMarksInChinese(const std::string& text) {
  std::vector<char32_t> points;
  for (size_t i = 0; i < text.size();) {
    // Decodes UTF-8 by hand: the lead byte gives the length, and the mask keeps its payload bits.
    // For "：" (EF BC 9A) the length is 3 and the mask 0x0F, giving 0xF, then 0x3FC, then 0xFF1A.
    const auto c = static_cast<unsigned char>(text[i]);
    const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? c : c & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + k < text.size(); ++k) {
      point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    points.push_back(point);
    i += length;
  }
  // Blanks, quotes and placeholders (%1) are looked through.
  auto chinese_at = [&](size_t i, int step) {
    // Signed, because a walk to the left ends when j reaches -1, which an unsigned index could not
    // show.
    const auto size = static_cast<ptrdiff_t>(points.size());
    for (auto j = static_cast<ptrdiff_t>(i) + step; j >= 0 && j < size; j += step) {
      if (points[j] == U' ' || points[j] == U'"') continue;
      // Going left, a placeholder is met digit first. The extra --j passes its percent sign and
      // the loop's step moves on; the branch below mirrors this for a walk to the right.
      if (step < 0 && j >= 1 && points[j - 1] == U'%' && points[j] >= U'1' && points[j] <= U'9') {
        --j;
        continue;
      }
      if (step > 0 && j + 1 < size && points[j] == U'%' && points[j + 1] >= U'1' &&
          points[j + 1] <= U'9') {
        ++j;
        continue;
      }
      // The first character not looked through decides, and the walk goes no further. Full-width
      // marks such as U+FF1A lie above 0x2E80 too, so they count as Chinese.
      return points[j] >= 0x2E80;
    }
    return false;
  };
  std::vector<std::string> found;
  for (size_t i = 0; i < points.size(); ++i) {
    if (std::u32string_view(U",;:()").find(points[i]) == std::u32string_view::npos) continue;
    if (chinese_at(i, -1) || chinese_at(i, 1)) {
      // The place is an index in characters, not bytes. Narrowing to char loses nothing, since
      // only the five ASCII marks get here.
      found.push_back("mark " + std::to_string(i) + ": " + std::string(1, static_cast<char>(points[i])));
    }
  }
  return found;
}

TEST(CliMessagesTest, ChineseTextsUseFullWidthMarks) {
  for (int i = 0; i < static_cast<int>(Message::kCount); ++i) {
    const std::string chinese = MessageText(static_cast<Message>(i), Language::kChinese);
    EXPECT_EQ(AsciiMarksInChinese(chinese), std::vector<std::string>()) << chinese;
  }
  for (const char* english :
       {"the file is truncated (no \\end\\ line)", "line 3: a weight is not a number",
        "the pair file \"p\" is damaged at line 2: an empty word",
        "a %1-gram line needs a weight, %2 words and perhaps a back-off weight"}) {
    const std::string chinese = ReasonText(english, Language::kChinese);
    // A reason handed back in English would pass the next check unnoticed, because marks with no
    // Chinese beside them are not reported.
    EXPECT_NE(chinese, english);
    EXPECT_EQ(AsciiMarksInChinese(chinese), std::vector<std::string>()) << chinese;
  }
  // Checks the helper itself. The colon at 22 is found by looking left through the quotes and %1
  // to 或. The ")" at 13 stands between "x" and a comma, and the marks in "(a: b)" touch no
  // Chinese, so none of these is listed.
  EXPECT_EQ(AsciiMarksInChinese("警告: 模型 (用 --x), 或 \"%1\": %2 (a: b)"),
            (std::vector<std::string>{"mark 2: :", "mark 7: (", "mark 14: ,", "mark 22: :"}));
}

TEST(CliMessagesTest, FormatFillsPlaceholdersAndKeepsOtherPercentSigns) {
  EXPECT_EQ(FormatMessage(Message::kCannotOpenFile, Language::kEnglish, {"a b", "No such file"}),
            "Cannot open file \"a b\". No such file.");
  // An argument that looks like a placeholder is put in as plain text: "%2" stays, and "x" fills
  // only the template's own second place.
  EXPECT_EQ(FormatMessage(Message::kCannotOpenFile, Language::kChinese, {"%2", "x"}),
            "无法打开文件 \"%2\"。x。");
  EXPECT_EQ(FormatMessage(Message::kVersionStatsLine, Language::kEnglish,
                          {"f", "3", "9", "66.7", "12.5"}),
            "f: versions 3, words 9, differ from the original 66.7%, differ between two "
            "versions 12.5%");
  // A placeholder without its argument stays as it is.
  EXPECT_EQ(FormatMessage(Message::kOutOfMemory, Language::kEnglish), "%1: Out of memory");
}

// The engine's errors in the catalogue's words, reasons within reasons too; the path and
// the system's own text (strerror) stay as they are.
TEST(CliMessagesTest, EngineTextsAreTranslatedWithTheirPathAndReason) {
  // The first path holds ": " itself, so the reason cannot be found by cutting at the first colon.
  // The last two rows come back unchanged: an unknown text, and one with a known beginning but no
  // quoted path.
  const struct {
    std::string what;
    std::string english;  // empty: `what` as it stands
    std::string chinese;
  } cases[] = {
      {"Cannot read the language model \"/m/a: b.lm\": the file is empty", "",
       "无法读取语言模型 \"/m/a: b.lm\"：文件为空"},
      {"Cannot read the language model \"/m\": not a regular file", "",
       "无法读取语言模型 \"/m\"：不是普通文件"},
      {"Cannot read the language model \"/m\": not a language model", "",
       "无法读取语言模型 \"/m\"：不是语言模型"},
      {"Cannot read the language model \"/m\": line 7: \"a b\" is not among the 2-grams", "",
       "无法读取语言模型 \"/m\"：第 7 行：\"a b\" 不在 2 元组之中"},
      {"Cannot read the language model \"/m\": the file is truncated (the 3-gram section ends "
       "after 2 of its 9 lines)",
       "", "无法读取语言模型 \"/m\"：文件不完整（3 元组一节在其 9 行中的第 2 行后就结束了）"},
      {"Cannot read the language model \"/m\": Permission denied", "",
       "无法读取语言模型 \"/m\"：Permission denied"},
      {"Cannot read the pronunciation dictionary \"/d\": it holds no words", "",
       "无法读取发音词典 \"/d\"：其中没有任何词"},
      {"Cannot read the pronunciation dictionary \"/d\": line 3 is not a word and its sounds", "",
       "无法读取发音词典 \"/d\"：第 3 行不是一个词及其发音"},
      {"the pair file \"/p\" is damaged at line 2: want word, alternative, acceptable and "
       "labels, tab-separated",
       "", "词对文件 \"/p\" 第 2 行有误：应为以制表符分隔的词、替换词、接受次数和标注次数"},
      {"the pair file \"/p\" cannot be read: No such file or directory", "",
       "词对文件 \"/p\" 无法读取：No such file or directory"},
      {"Cannot open file \"/t/tbs_best.txt\". Permission denied",
       "Cannot open file \"/t/tbs_best.txt\". Permission denied.",
       "无法打开文件 \"/t/tbs_best.txt\"。Permission denied。"},
      {"The text is 4 GB or more, more than the program handles", "",
       "文本达到 4 GB 或以上，超出本程序的处理能力"},
      {"something the catalogue does not know", "", "something the catalogue does not know"},
      {"Cannot open file without quotes", "", "Cannot open file without quotes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EngineErrorText(c.what, Language::kChinese), c.chinese);
    EXPECT_EQ(EngineErrorText(c.what, Language::kEnglish), c.english.empty() ? c.what : c.english);
  }
}

// Only a count of exactly 1 takes the singular; 0 takes the plural as 2 does.
TEST(CliMessagesTest, OneEntryIsOneEntry) {
  const struct {
    size_t count;
    std::string english;
  } cases[] = {{0, "Best thesaurus: 0 entries"},
               {1, "Best thesaurus: 1 entry"},
               {2, "Best thesaurus: 2 entries"}};
  for (const auto& c : cases) {
    EXPECT_EQ(StatusText(StatusMessage{StatusCode::kLoading, 2, c.count}, Language::kEnglish),
              c.english);
  }
}

// The statuses are listed by hand, so a new one has to be added here to be checked.
TEST(CliMessagesTest, StatusTextsExistInBothLanguages) {
  for (const StatusMessage& message :
       {StatusMessage{StatusCode::kLoading, 2, 3}, kStatusMissingThesaurus, kStatusMatching,
        kStatusReplacing, kStatusDone}) {
    EXPECT_FALSE(StatusText(message, Language::kEnglish).empty());
    EXPECT_TRUE(HoldsNonAscii(StatusText(message, Language::kChinese)));
  }
}

}  // namespace
}  // namespace sorvanel::cli

// The command line's message catalogue: every text in both languages with the same
// placeholders, filling them in, and the engine's texts it translates.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cli/messages.h"

namespace sorvanel::cli {
namespace {

std::set<char> Placeholders(const std::string& text) {
  std::set<char> found;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') found.insert(text[i + 1]);
  }
  return found;
}

bool HoldsNonAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

TEST(CliMessagesTest, EveryMessageHasBothLanguagesWithTheSamePlaceholders) {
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

TEST(CliMessagesTest, FormatFillsPlaceholdersAndKeepsOtherPercentSigns) {
  EXPECT_EQ(FormatMessage(Message::kCannotOpenFile, Language::kEnglish, {"a b", "No such file"}),
            "Cannot open file \"a b\". No such file.");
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
  const struct {
    std::string what;
    std::string english;  // empty: `what` as it stands
    std::string chinese;
  } cases[] = {
      {"Cannot read the language model \"/m/a: b.lm\": the file is empty", "",
       "无法读取语言模型 \"/m/a: b.lm\": 文件为空"},
      {"Cannot read the language model \"/m\": not a regular file", "",
       "无法读取语言模型 \"/m\": 不是普通文件"},
      {"Cannot read the language model \"/m\": not a language model", "",
       "无法读取语言模型 \"/m\": 不是语言模型"},
      {"Cannot read the language model \"/m\": line 7: \"a b\" is not among the 2-grams", "",
       "无法读取语言模型 \"/m\": 第 7 行: \"a b\" 不在 2 元组之中"},
      {"Cannot read the language model \"/m\": the file is truncated (the 3-gram section ends "
       "after 2 of its 9 lines)",
       "", "无法读取语言模型 \"/m\": 文件不完整 (3 元组一节在其 9 行中的第 2 行后就结束了)"},
      {"Cannot read the language model \"/m\": Permission denied", "",
       "无法读取语言模型 \"/m\": Permission denied"},
      {"Cannot read the pronunciation dictionary \"/d\": it holds no words", "",
       "无法读取发音词典 \"/d\": 其中没有任何词"},
      {"Cannot read the pronunciation dictionary \"/d\": line 3 is not a word and its sounds", "",
       "无法读取发音词典 \"/d\": 第 3 行不是一个词及其发音"},
      {"the pair file \"/p\" is damaged at line 2: want word, alternative, acceptable and "
       "labels, tab-separated",
       "", "词对文件 \"/p\" 第 2 行有误: 应为以制表符分隔的词、替换词、接受次数和标注次数"},
      {"the pair file \"/p\" cannot be read: No such file or directory", "",
       "词对文件 \"/p\" 无法读取: No such file or directory"},
      {"Cannot open file \"/t/tbs_best.txt\". Permission denied",
       "Cannot open file \"/t/tbs_best.txt\". Permission denied.",
       "无法打开文件 \"/t/tbs_best.txt\"。Permission denied。"},
      {"The text is 4 GB or more, more than the program handles", "",
       "文本达到 4 GB 或以上, 超出本程序的处理能力"},
      {"something the catalogue does not know", "", "something the catalogue does not know"},
      {"Cannot open file without quotes", "", "Cannot open file without quotes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EngineErrorText(c.what, Language::kChinese), c.chinese);
    EXPECT_EQ(EngineErrorText(c.what, Language::kEnglish), c.english.empty() ? c.what : c.english);
  }
}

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

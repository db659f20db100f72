// The engine's status messages on the window's status line: in Chinese exactly the
// system's texts, in English their translations.
#include "ui/status_text.h"

#include <gtest/gtest.h>

#include "ui/language.h"

namespace sorvanel {
namespace {

// Checks each message through ChineseStatusText, then through StatusText under Chinese and under
// English. The installed language outlasts the call that sets it, so every round relies on Chinese
// being active when it starts.
TEST(StatusTextTest, ChineseIsTheSystemsTextAndEnglishItsTranslation) {
  // A loading message carries two numbers: the first selects the thesaurus name, the second is the
  // entry count, so 2 and 3 give "Best" with 3 entries.
  const struct {
    StatusMessage message;
    const char* chinese;
    const char* english;
  } cases[] = {
      {{StatusCode::kLoading, 2, 3}, "Best词库共有3条", "Best thesaurus: 3 entries"},
      {{StatusCode::kLoading, 3, 200000},
       "SynContent词库共有200000条",
       "SynContent thesaurus: 200000 entries"},
      {kStatusMissingThesaurus, "字典不存在", "Thesaurus file not found"},
      {kStatusMatching, "正在匹配词库,创建同义词列表...", "Finding replaceable words..."},
      {kStatusReplacing, "正在替换同义词...", "Replacing synonyms..."},
      {kStatusDone, "替换完毕!", "Replacement done!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chinese);
    EXPECT_EQ(ChineseStatusText(c.message), c.chinese);
    EXPECT_EQ(StatusText(c.message), QString::fromUtf8(c.chinese));
    InstallLanguage(Language::kEnglish);
    EXPECT_EQ(StatusText(c.message), QString::fromUtf8(c.english));
    // Restores Chinese for the next case; a failed EXPECT does not return, so this line is still
    // reached.
    InstallLanguage(Language::kChinese);
  }
}

}  // namespace
}  // namespace sorvanel

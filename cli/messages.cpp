// The command line's texts in its two languages.
#include "cli/messages.h"

#include <cstdlib>
#include <string_view>

#include "thesaurus/catalogue.h"

namespace sorvanel::cli {

Language MessageLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      return std::string_view(value).starts_with("zh") ? Language::kChinese : Language::kEnglish;
    }
  }
  return Language::kEnglish;
}

std::string StatusText(const StatusMessage& message, Language language) {
  if (language == Language::kChinese) return ChineseStatusText(message);
  switch (message.code) {
    case StatusCode::kLoading: {
      std::string text;
      if (IsThesaurusChoice(message.choice)) {
        text = kCatalogue[static_cast<size_t>(message.choice)].item;
        text += " thesaurus: ";
      }
      return text + std::to_string(message.count) + " entries";
    }
    case StatusCode::kMissingThesaurus:
      return "Thesaurus file not found";
    case StatusCode::kMatching:
      return "Finding replaceable words...";
    case StatusCode::kReplacing:
      return "Replacing synonyms...";
    case StatusCode::kDone:
      return "Replacement done!";
  }
  return {};
}

std::string MessageText(Message message, Language language) {
  const bool chinese = language == Language::kChinese;
  switch (message) {
    case Message::kMissingThesaurus:
      return StatusText(kStatusMissingThesaurus, language);
    case Message::kInterrupted:
      return chinese ? "已中断" : "interrupted";
    case Message::kCannotWriteOutput:
      return chinese ? "无法写出结果" : "cannot write the output";
    case Message::kNoLanguageModel:
      return chinese ? "警告: 没有语言模型, 不按语境选词 (--fit off 可免此警告)"
                     : "warning: no language model, rewriting without the context fit "
                       "(--fit off hides this warning)";
  }
  return {};
}

}  // namespace sorvanel::cli

// The Chinese texts of the status messages.
#include "thesaurus/status.h"

#include "thesaurus/catalogue.h"

namespace sorvanel {

std::string ChineseStatusText(const StatusMessage& message) {
  switch (message.code) {
    case StatusCode::kLoading: {
      std::string text;
      // The test must precede the cast: the default choice of -1 would become a huge index as
      // size_t. When it fails, the prefix is left out and a count of 3 gives "3条".
      if (IsThesaurusChoice(message.choice)) {
        text = kCatalogue[static_cast<size_t>(message.choice)].status_prefix;
      }
      text += std::to_string(message.count);
      text += kTextEntries;
      return text;
    }
    case StatusCode::kMissingThesaurus:
      return std::string(kTextMissingThesaurus);
    case StatusCode::kMatching:
      return std::string(kTextMatching);
    case StatusCode::kReplacing:
      return std::string(kTextReplacing);
    case StatusCode::kDone:
      return std::string(kTextDone);
  }
  // Reached only when code holds none of the enumerators, since every case returns; the text is
  // then empty.
  return {};
}

}  // namespace sorvanel

// Rendering the status messages through the translator.
#include "ui/status_text.h"

#include <QCoreApplication>

#include "thesaurus/catalogue.h"

namespace sorvanel {

// Maps a message's code to one sentence, looked up under the fixed context "sorvanel::StatusText";
// with no translation installed, the Chinese source text itself is returned.
QString StatusText(const StatusMessage& message) {
  switch (message.code) {
    case StatusCode::kLoading: {
      // The range check must come before the cast and index; a choice outside the catalogue leaves
      // the name empty, so a count of 1200 reads "词库共有1200条".
      const std::string_view item = IsThesaurusChoice(message.choice)
                                        ? kCatalogue[static_cast<size_t>(message.choice)].item
                                        : std::string_view();
      return QCoreApplication::translate("sorvanel::StatusText", "%1词库共有%2条")
          .arg(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())))
          .arg(message.count);
    }
    case StatusCode::kMissingThesaurus:
      return QCoreApplication::translate("sorvanel::StatusText", "字典不存在");
    case StatusCode::kMatching:
      return QCoreApplication::translate("sorvanel::StatusText", "正在匹配词库,创建同义词列表...");
    case StatusCode::kReplacing:
      return QCoreApplication::translate("sorvanel::StatusText", "正在替换同义词...");
    case StatusCode::kDone:
      return QCoreApplication::translate("sorvanel::StatusText", "替换完毕!");
  }
  // Reached by a code without a case above, which yields a null string.
  return QString();
}

}  // namespace sorvanel

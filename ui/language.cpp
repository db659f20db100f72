// Choosing and installing the window's language.
#include "ui/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace sorvanel {
namespace {

// The translators in use; replaced as a whole by the next InstallLanguage.
std::unique_ptr<QTranslator>& OwnTranslator() {
  // Built on the first call and handed out by reference, so that Replace can swap the translator
  // in place.
  static std::unique_ptr<QTranslator> translator;
  return translator;
}
std::unique_ptr<QTranslator>& QtTranslator() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

// Takes the old translator out of the application while it still exists, because the assignment
// deletes it. A null `next` leaves the slot empty and nothing installed.
void Replace(std::unique_ptr<QTranslator>& slot, std::unique_ptr<QTranslator> next) {
  if (slot) QCoreApplication::removeTranslator(slot.get());
  slot = std::move(next);
  if (slot) QCoreApplication::installTranslator(slot.get());
}

}  // namespace

// Case does not matter: "ZH-hant" gives Chinese too.
Language LanguageForLocaleName(const QString& name) {
  return name.startsWith(QLatin1String("zh"), Qt::CaseInsensitive) ? Language::kChinese
                                                                   : Language::kEnglish;
}

Language SystemLanguage() {
  // value(0) yields an empty string for an empty list, which then counts as English.
  return LanguageForLocaleName(QLocale::system().uiLanguages().value(0));
}

std::optional<Language> ChosenLanguage(const QStringList& arguments, QString& error) {
  const QString option = QStringLiteral("--lang");
  // Starts at 1 because arguments[0] is the program's name. The first --lang found decides, since
  // each path past the `continue` returns.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    QString value;
    if (arguments[i] == option) {
      if (i + 1 >= arguments.size()) {
        error = QStringLiteral("--lang needs a value: zh or en");
        return std::nullopt;
      }
      value = arguments[i + 1];
    } else if (arguments[i].startsWith(option + QLatin1Char('='))) {
      // The length of "--lang" plus one for the equals sign: 6 + 1 = 7, so "--lang=en" leaves
      // "en". "--lang=" leaves an empty value, which ends in the error below.
      value = arguments[i].mid(option.size() + 1);
    } else {
      continue;
    }
    if (value == QLatin1String("zh")) return Language::kChinese;
    if (value == QLatin1String("en")) return Language::kEnglish;
    error = QStringLiteral("--lang takes zh or en, not \"%1\"").arg(value);
    return std::nullopt;
  }
  return SystemLanguage();
}

void InstallLanguage(Language language) {
  const QLocale locale(language == Language::kChinese ? QLocale::Chinese : QLocale::English,
                       language == Language::kChinese ? QLocale::China : QLocale::UnitedStates);
  QLocale::setDefault(locale);

  // The program's source texts are Chinese: only English needs a translation of them.
  std::unique_ptr<QTranslator> own;
  if (language == Language::kEnglish) {
    own = std::make_unique<QTranslator>();
    // Without the file `own` is null again, and the window keeps its Chinese source texts.
    if (!own->load(QStringLiteral(":/sorvanel/i18n/sorvanel_en.qm"))) own.reset();
  }
  Replace(OwnTranslator(), std::move(own));

  // Qt's own texts (the editors' standard menus, the buttons of message boxes and dialogs).
  auto qt = std::make_unique<QTranslator>();
  // Tries the full locale name first, then shorter ones such as qtbase_zh. If none loads, Qt's
  // built-in English texts remain.
  if (!qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    qt.reset();
  }
  Replace(QtTranslator(), std::move(qt));
}

}  // namespace sorvanel

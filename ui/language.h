// The window's language: Chinese or English, from the system locale or the --lang option,
// and the translators that make it the application's. GUI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace sorvanel {

enum class Language { kChinese, kEnglish };

// Chinese for a locale or language name that starts with "zh" ("zh_CN", "zh-Hant-TW"),
// English for anything else ("en_US", "de", "C", "").
Language LanguageForLocaleName(const QString& name);

// The language of the user's system locale: its first user-interface language
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG on Linux).
Language SystemLanguage();

// The language that "--lang zh|en" or "--lang=zh|en" in `arguments` asks for; the system's
// when the option is absent. Sets `error` and returns nullopt for any other value or a
// missing one.
std::optional<Language> ChosenLanguage(const QStringList& arguments, QString& error);

// Makes `language` the application's: the default locale becomes zh_CN or en_US (which
// also picks the localised resources, such as the feedback picture) and the translators
// for the program's texts and for Qt's own are installed, replacing those of an earlier
// call. Needs a QCoreApplication.
void InstallLanguage(Language language);

}  // namespace sorvanel

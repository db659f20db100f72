// The desktop program's command line: --lang zh|en, --help, --version and the article files
// to open. Read before the window exists, so that --help and --version print and end the
// program without a display. Needs a QCoreApplication for the translations.
#pragma once

#include <optional>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include "ui/language.h"

namespace sorvanel {

struct CommandLine {
  Language language = Language::kEnglish;
  QStringList files;        // articles to open, as given
  std::optional<int> exit;  // set: print `output` and end with this code, no window
  QString output;           // for stdout when exit is 0, stderr otherwise
};

// Reads `arguments` (the program's name first). The language is installed before the help
// text is made, so that --help speaks the language that --lang or the system chose.
CommandLine ParseCommandLine(const QStringList& arguments, const QString& version);

}  // namespace sorvanel

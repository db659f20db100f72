// Reading the desktop program's command line.
#include "ui/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace sorvanel {

// Turns the arguments into either files to open or a text with an exit code. ChosenLanguage runs
// ahead of the parser because translate looks a text up at the moment it is called, so the
// descriptions need the language installed already. When it yields no language, the system's is
// used and its error is reported with exit code 2, before the parser is tried. Parsing uses
// parse(), not process(), which would end the program itself; help wins when version is asked for
// too.
CommandLine ParseCommandLine(const QStringList& arguments, const QString& version) {
  CommandLine line;
  QString error;
  const std::optional<Language> language = ChosenLanguage(arguments, error);
  line.language = language.value_or(SystemLanguage());
  InstallLanguage(line.language);

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QCoreApplication::translate("sorvanel::CommandLine", "用同义词替换改写英文文章。"));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version_option = parser.addVersionOption();
  parser.addOption(QCommandLineOption(
      QStringLiteral("lang"),
      QCoreApplication::translate("sorvanel::CommandLine", "窗口的语言：zh（中文）或 en（英文）"),
      QStringLiteral("zh|en")));
  parser.addPositionalArgument(
      QStringLiteral("file"),
      QCoreApplication::translate("sorvanel::CommandLine", "要打开的文章（文本文件）"),
      QStringLiteral("[file]"));
  if (!language || !parser.parse(arguments)) {
    line.exit = 2;
    line.output = (language ? parser.errorText() : error) + QLatin1Char('\n');
    return line;
  }
  if (parser.isSet(help)) {
    line.exit = 0;
    line.output = parser.helpText();
    return line;
  }
  if (parser.isSet(version_option)) {
    line.exit = 0;
    line.output =
        QCoreApplication::applicationName() + QLatin1Char(' ') + version + QLatin1Char('\n');
    return line;
  }
  line.files = parser.positionalArguments();
  return line;
}

}  // namespace sorvanel

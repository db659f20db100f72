// The program's entry: the command line (--help and --version print and end the program
// before any window or display is needed), the window's language (the system locale's, or
// --lang zh|en), the one main window Form1 with the article given on the command line, and
// the event loop. The window creates its thesaurus stores when it is first shown and
// releases them when it closes, and keeps its remembered settings in the user's settings
// file; the process then ends with exit code 0.
#include <cstdio>
#include <optional>

#include <QApplication>
#include <QCoreApplication>

#include "ui/command_line.h"
#include "ui/form1.h"
#include "ui/language.h"
#include "ui/settings.h"

namespace {

void SetNames() {
  QCoreApplication::setApplicationName(QStringLiteral("sorvanel"));
  QCoreApplication::setApplicationVersion(QStringLiteral(SORVANEL_VERSION));
}

}  // namespace

int main(int argc, char* argv[]) {
  std::optional<sorvanel::CommandLine> line;
  {
    // A core application only: reading the command line needs no display.
    QCoreApplication core(argc, argv);
    SetNames();
    line =
        sorvanel::ParseCommandLine(QCoreApplication::arguments(), QStringLiteral(SORVANEL_VERSION));
    if (line->exit) {
      std::fputs(line->output.toLocal8Bit().constData(), *line->exit == 0 ? stdout : stderr);
      return *line->exit;
    }
  }
  QApplication application(argc, argv);
  SetNames();
  QGuiApplication::setDesktopFileName(QStringLiteral("sorvanel"));
  sorvanel::InstallLanguage(line->language);
  sorvanel::TForm1 Form1;
  Form1.UseSettingsFile(sorvanel::DefaultSettingsFile());
  Form1.show();
  // One window, one article: the first file given opens in it.
  if (!line->files.isEmpty()) Form1.OpenArticleFile(line->files.front());
  return application.exec();
}

// The program's entry: the application object, the window's language (the system locale's,
// or --lang zh|en), the one main window Form1 and the event loop. The window creates its
// thesaurus stores when it is first shown and releases them when it closes, and keeps its
// remembered settings in the user's settings file; the process then ends with exit code 0.
#include <cstdio>

#include <QApplication>

#include "ui/form1.h"
#include "ui/language.h"
#include "ui/settings.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("sorvanel"));
  QString error;
  const auto language = sorvanel::ChosenLanguage(QCoreApplication::arguments(), error);
  if (!language) {
    std::fprintf(stderr, "sorvanel: %s\n", error.toLocal8Bit().constData());
    return 2;
  }
  sorvanel::InstallLanguage(*language);
  sorvanel::TForm1 Form1;
  Form1.UseSettingsFile(sorvanel::DefaultSettingsFile());
  Form1.show();
  return application.exec();
}

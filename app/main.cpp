// The program's entry: the application object, the one main window Form1, the event loop.
// The window creates its thesaurus stores when it is first shown and releases them when
// it closes, and keeps its remembered settings in the user's settings file; the process
// then ends with exit code 0.
#include <QApplication>

#include "ui/form1.h"
#include "ui/settings.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("sorvanel"));
  sorvanel::TForm1 Form1;
  Form1.UseSettingsFile(sorvanel::DefaultSettingsFile());
  Form1.show();
  return application.exec();
}

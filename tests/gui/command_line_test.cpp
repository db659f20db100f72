// The desktop program's command line: help and version end it before the window, files
// open, and errors name the option.
#include "ui/command_line.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace sorvanel {
namespace {

TEST(CommandLineTest, HelpVersionFilesAndErrors) {
  const struct {
    QStringList arguments;
    std::optional<int> exit;
    QString output_has;  // a part of what is printed
    QStringList files;
  } cases[] = {
      {{"--lang", "en", "--help"}, 0, QStringLiteral("--version"), {}},
      {{"--lang", "en", "--help"}, 0, QStringLiteral("The window's language"), {}},
      {{"--lang=zh", "-h"}, 0, QStringLiteral("窗口的语言"), {}},
      {{"--version"}, 0, QStringLiteral(" 9.8.7\n"), {}},
      {{"--lang", "en", "article.txt", "other.txt"},
       std::nullopt,
       QString(),
       {"article.txt", "other.txt"}},
      {{"--lang", "de"}, 2, QStringLiteral("--lang takes zh or en"), {}},
      {{"--lang", "en", "--bogus"}, 2, QStringLiteral("bogus"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
    const CommandLine line = ParseCommandLine(QStringList{QStringLiteral("sorvanel")} + c.arguments,
                                              QStringLiteral("9.8.7"));
    EXPECT_EQ(line.exit, c.exit);
    EXPECT_TRUE(line.output.contains(c.output_has)) << line.output.toStdString();
    EXPECT_EQ(line.files, c.files);
  }
  InstallLanguage(Language::kChinese);
}

}  // namespace
}  // namespace sorvanel

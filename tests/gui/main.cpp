// The GUI test binary's entry: one QApplication for all tests, with Qt's standard paths in
// test mode and the Chinese language installed. Listing the tests (which ctest does at build
// time, without the tests' environment) needs no application.
#include <cstring>

#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

#include "ui/language.h"

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
  ::testing::InitGoogleTest(&argc, argv);
  if (listing) return RUN_ALL_TESTS();
  // Whatever reaches for the user's folders gets the test ones (~/.qttest), never the real.
  QStandardPaths::setTestModeEnabled(true);
  QApplication application(argc, argv);
  // The window as the program shows it under a Chinese locale.
  sorvanel::InstallLanguage(sorvanel::Language::kChinese);
  return RUN_ALL_TESTS();
}

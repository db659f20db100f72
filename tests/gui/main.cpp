// The GUI test binary's entry: one QApplication for all tests. Listing the tests (which
// ctest does at build time, without the tests' environment) needs no application.
#include <cstring>

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
  ::testing::InitGoogleTest(&argc, argv);
  if (listing) return RUN_ALL_TESTS();
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}

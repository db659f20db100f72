// The error box's text rule and the application title rule.
#include "ui/error_box.h"

#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

#include "thesaurus/loader.h"
#include "ui/title.h"

namespace sorvanel {
namespace {

// The expected texts follow from comparing the end of the message with "." (0x2E): ")" is 0x29 and
// "!" is 0x21, so nothing is added, while "7" (0x37) and even "?" (0x3F) get a full stop. An empty
// message has no last character and stays empty.
TEST(ErrorBoxText, AppendsAFullStopAfterCharactersAboveIt) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"Out of memory", "Out of memory."},
      {"List index out of bounds (3)", "List index out of bounds (3)"},
      {"", ""},
      {"Already stopped.", "Already stopped."},
      {"Done!", "Done!"},
      {"a,", "a,"},
      {"dash-", "dash-"},
      {"trailing space ", "trailing space "},
      {"line\n", "line\n"},
      {"slash/", "slash/."},  // "/" is 0x2F, just above "."
      {"What?", "What?."},
      {"ratio:", "ratio:."},
      {"digit 7", "digit 7."},
      {"字典不存在", "字典不存在."},  // a multibyte character's first byte is above 0x2E
      {"café", "café."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(ErrorBoxText(c.message), c.shown);
  }
}

// The text comes back without the full stop that ErrorBoxText adds later. The thrown int is no
// std::exception and has no what(), yet it must still give some text.
TEST(ExceptionMessage, NamesOutOfMemoryAndKeepsEngineMessages) {
  EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(std::bad_alloc())), "Out of memory");
  EXPECT_EQ(ExceptionMessage(std::make_exception_ptr(EngineError("Cannot open file \"x\"."))),
            "Cannot open file \"x\".");
  EXPECT_FALSE(ExceptionMessage(std::make_exception_ptr(42)).empty());
}

// Both slashes separate folders, and the cut is at the first dot, not the last: "ABC.V2.EXE" gives
// "ABC", then "Abc". An underscore starts no new word, and a name that begins with a dot leaves
// nothing.
TEST(ApplicationTitle, FileNameCutBeforeItsFirstDotInTitleCase) {
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"/opt/tools/ABC.V2.EXE", "Abc"},
      {"/usr/bin/sorvanel", "Sorvanel"},
      {"sorvanel", "Sorvanel"},
      {"/usr/bin/Sorvanel.bin", "Sorvanel"},
      {"C:\\Tools\\MyApp.exe", "Myapp"},
      {"/srv/sorvanel_gui_test", "Sorvanel_gui_test"},
      {"/x/ÉCOLE.EXE", "École"},
      {"/x/déjà.vu", "Déjà"},
      {"/x/.hidden", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ApplicationTitle(QString::fromUtf8(c.path)), QString::fromUtf8(c.title));
  }
}

}  // namespace
}  // namespace sorvanel

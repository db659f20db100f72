// The command line's host: the exclusion lines and their set that it hands the run, and the
// status line it draws on a terminal while the run goes on.
#include "cli/cli_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace sorvanel::cli {
namespace {

TEST(CliHostTest, ExclusionLinesLeaveOutALeadingByteOrderMark) {
  const struct {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"\xEF\xBB\xBF"
       "cat\r\nDog",
       {"cat", "Dog"}},
      {"\xEF\xBB\xBF  cat \n", {"cat"}},
      {"cat\n\xEF\xBB\xBF"
       "dog",
       {"cat",
        "\xEF\xBB\xBF"
        "dog"}},  // only at the start
      {"\xEF\xBB\xBF", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(ExclusionLines(c.bytes), c.lines);
  }
}

// The set the command line hands the run holds the lines ExclusionLines cuts, whatever the
// line ends, and a line of nothing but blanks protects only an empty word.
TEST(CliHostTest, TheExclusionSetHoldsTheExclusionLines) {
  std::string many_cr_lines;  // more lines than LFs: the set grows past its first room
  for (int i = 0; i < 500; ++i) many_cr_lines += "Word" + std::to_string(i) + "\r";
  const std::string cases[] = {
      "\xEF\xBB\xBF"
      "cat\r\nDog",
      " \tcat \t\r\n\t\r\nwriter x\n",
      "cat\n\xEF\xBB\xBF"
      "dog\n\nHOUSE",
      "\xEF\xBB\xBF",
      many_cr_lines,
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes.substr(0, 40));
    const std::vector<std::string> lines = ExclusionLines(bytes);
    ExclusionSet exclusions;
    EXPECT_EQ(exclusions.Get(), nullptr);
    exclusions.Take(bytes);
    if (bytes.size() % 2 == 0) exclusions.Start();  // else Get builds it in place
    CliSettings settings;
    settings.exclusions = &exclusions;
    CliHost host(settings, "cat\r\n");
    const FoldedWordSet* set = host.exclusion_set();
    ASSERT_NE(set, nullptr);
    for (const std::string& line : lines) {
      EXPECT_TRUE(set->Contains(line)) << line;
      std::string upper = line;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_TRUE(set->Contains(upper)) << upper;
    }
    const std::string bom_cat = "\xEF\xBB\xBF" + std::string("cat");
    for (const std::string& word :
         {std::string(), std::string("cat "), std::string("mouse"), bom_cat}) {
      EXPECT_EQ(set->Contains(word), std::find(lines.begin(), lines.end(), word) != lines.end())
          << "\"" << word << "\"";
    }
    EXPECT_FALSE(exclusions.failed());
  }
}

// What a host wrote to its status stream.
std::string Contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string bytes;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  return bytes;
}

struct StatusFixture {
  StatusFixture() : status(std::tmpfile()), out(std::tmpfile()) {
    settings.show_status = true;
    settings.status_stream = status;
  }
  ~StatusFixture() {
    std::fclose(status);
    std::fclose(out);
  }
  CliSettings settings;
  std::FILE* status;
  std::FILE* out;
};

TEST(CliHostTest, ProgressAloneRedrawsTheStatusLineAtTheThrottlesPace) {
  StatusFixture f;
  {
    CliHost host(f.settings, "cat\r\n", f.out);
    host.set_status(kStatusReplacing);
    // Past the throttle's interval the next progress is drawn; one right after it is not.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    host.set_progress(37);
    host.set_progress(38);
    const std::string drawn = Contents(f.status);
    EXPECT_NE(drawn.find("37% Replacing synonyms..."), std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("38%"), std::string::npos) << drawn;
  }
  // The last state is drawn when the host goes.
  EXPECT_TRUE(Contents(f.status).ends_with("38% Replacing synonyms...\x1b[K\n"));
}

// With several inputs the line says which one the run is on, at its head at every draw.
TEST(CliHostTest, StatusLineStartsWithTheInputItIsOn) {
  StatusFixture f;
  f.settings.status_prefix = "2/3 b.txt: ";
  {
    CliHost host(f.settings, "cat\r\n", f.out);
    host.set_status(kStatusReplacing);
  }
  const std::string drawn = Contents(f.status);
  EXPECT_TRUE(drawn.starts_with("\r2/3 b.txt: Replacing synonyms...")) << drawn;
  EXPECT_TRUE(drawn.ends_with("\r2/3 b.txt: Replacing synonyms...\x1b[K\n")) << drawn;
}

TEST(CliHostTest, StatusLineIsClearedBeforeOutputGoesToItsTerminal) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared);
    StatusFixture f;
    f.settings.status_on_output_terminal = shared;
    CliHost host(f.settings, "cat\r\n", f.out);
    host.set_status(StatusMessage{StatusCode::kLoading, 2, 3});
    host.show_output("feline\r\n");
    const std::string drawn = Contents(f.status);
    EXPECT_EQ(drawn.ends_with("entries\x1b[K\r\x1b[K"), shared) << drawn;
    EXPECT_EQ(Contents(f.out), "feline\n");
  }
}

}  // namespace
}  // namespace sorvanel::cli

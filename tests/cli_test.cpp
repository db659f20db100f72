// sorvanel-cli end to end: output form, seeds, colour, options, exit codes and messages.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/recording_host.h"

namespace {

using sorvanel::testing::TempDir;

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs sorvanel-cli with `args` (already quoted for the shell) and `input` on stdin.
Result RunCli(const std::string& args, const std::string& input = "") {
  TempDir io;
  io.Write("in", input);
  const std::string out = (io.path() / "out").string();
  const std::string err = (io.path() / "err").string();
  const std::string command = std::string(SORVANEL_CLI_PATH) + " " + args + " <" +
                              (io.path() / "in").string() + " >" + out + " 2>" + err;
  const int status = std::system(command.c_str());
  Result r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

const std::string kData = std::string(SORVANEL_TEST_DATA) + "/thesaurus";

TEST(CliTest, RewritesStdinWithLfAfterEveryLine) {
  const Result r = RunCli("--thesaurus-dir " + kData + " --keep-names off", "A writer's cat\r\nThe CAT");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "A author's feline\nThe FELINE\n");
  EXPECT_EQ(r.err, "");  // stderr is no terminal: no status line
}

TEST(CliTest, SameSeedSameOutputAndColourMarksEachReplacement) {
  const std::string article = std::string(SORVANEL_TEST_DATA) + "/sample-article.txt";
  const Result a = RunCli("--thesaurus-dir " + kData + " --seed 5 --share 60 " + article);
  const Result b = RunCli("--thesaurus-dir " + kData + " --seed 5 --share 60 " + article);
  ASSERT_EQ(a.code, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
  const Result color =
      RunCli("--thesaurus-dir " + kData + " --fit off --color always --stats", "cat, big cat");
  EXPECT_TRUE(color.out.starts_with("\x1b[34mfeline\x1b[0m, \x1b[34m")) << color.out;
  EXPECT_EQ(color.err, "<stdin>: words found 2, candidates 2, replacements 3\n");
}

TEST(CliTest, FirstOnlyExcludeAndThesaurusChoice) {
  TempDir dir;
  dir.Write("protect", "WRITER\n");
  const Result r = RunCli("--thesaurus-dir " + kData + " --first-only --exclude " +
                              (dir.path() / "protect").string() + " --thesaurus syncontent",
                          "cat writer cat");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "feline writer cat\n");
}

TEST(CliTest, FailuresGiveTheirCodeAndMessageAndOtherFilesGoOn) {
  TempDir dir;
  const std::string good = dir.Write("good.txt", "cat\n").string();
  const std::string empty_dir = dir.str();
  const struct {
    std::string args;
    int code;
    std::string err_part;
    std::string out;
  } cases[] = {
      {"--thesaurus-dir " + empty_dir + " " + good, 3, "字典不存在: " + empty_dir + "/tbs_best.txt",
       ""},
      {"--thesaurus-dir " + kData + " /no/such/file " + good, 5,
       "Cannot open file \"/no/such/file\". No such file or directory", "feline\n"},
      {"--share 33", 2, "--share: 33 not in {20,40,60,80,100}", ""},
      {"--bogus", 2, "The following argument was not expected: --bogus", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = RunCli(c.args, "cat");
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// With the fit off and names not kept the run is the plain draw of earlier versions, byte for byte: these
// outputs of the real Best and Good thesauri on the sample article were written before the
// fit existed.
TEST(CliTest, FitOffGivesThePlainRunByteForByte) {
  const std::string folder = std::filesystem::path(SORVANEL_CLI_PATH).parent_path().string();
  if (!std::filesystem::exists(folder + "/tbs_best.txt")) {
    GTEST_SKIP() << "built without the default thesauri";
  }
  const std::string article =
      std::string(SORVANEL_TEST_DATA) + "/../../ui/resources/sample_article.txt";
  const struct {
    std::string options;
    std::string expected;
  } cases[] = {
      {"--seed 11", "plain-best-seed11.txt"},
      {"--seed 12 --thesaurus good --first-only", "plain-good-first-seed12.txt"},
      {"--seed 13 --share 60 --color always", "plain-best-60-color-seed13.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const Result r = RunCli("--fit off --keep-names off " + c.options + " " + article);
    ASSERT_EQ(r.code, 0) << r.err;
    std::ifstream in(std::string(SORVANEL_TEST_DATA) + "/fit-off/" + c.expected, std::ios::binary);
    EXPECT_EQ(r.out, std::string(std::istreambuf_iterator<char>(in), {}));
  }
}

TEST(CliTest, FitOnReportsWhatItLeftAndNeedsItsModel) {
  TempDir dir;
  dir.Write("tbs_best.txt", "\"cat\":\"xqzzyq\",\n\"dog\":\"hound\",\n");
  const std::string empty = dir.Write("empty.lm.bin", "").string();
  const std::string missing = (dir.path() / "none.lm.bin").string();
  const struct {
    std::string args;
    int code;
    std::string err_part;
    std::string out;
  } cases[] = {
      // A word whose only alternative the model does not know stays.
      {"--stats", 0, "left because nothing fitted 1", "cat\n"},
      {"--fit off", 0, "", "xqzzyq\n"},
      {"--fit on --fit-model " + missing, 7, "\"" + missing + "\": No such file", ""},
      {"--fit-model " + empty, 7, "\"" + empty + "\": the file is empty", ""},
      // Not asked for, a missing model only warns; the run is then the plain one.
      {"--fit-model " + missing, 0, "warning: no language model at \"" + missing, "xqzzyq\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = RunCli("--thesaurus-dir " + dir.str() + " " + c.args, "cat");
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(CliTest, NamesAreKeptUnlessTurnedOff) {
  const std::string input = "A cat met Cat and CAT at cat.com, cat@example.org and #cat.";
  const struct {
    std::string option;
    std::string out;
  } cases[] = {
      {"", "A feline met Cat and CAT at cat.com, cat@example.org and #cat.\n"},
      {"--keep-names on", "A feline met Cat and CAT at cat.com, cat@example.org and #cat.\n"},
      {"--keep-names off",
       "A feline met Feline and FELINE at feline.com, feline@example.org and #feline.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    const Result r = RunCli("--thesaurus-dir " + kData + " --fit off " + c.option, input);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(CliTest, HelpListsExitCodes) {
  const Result r = RunCli("--help");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("Exit codes:"), std::string::npos);
  EXPECT_NE(r.out.find("3    the thesaurus file does not exist"), std::string::npos);
}

}  // namespace

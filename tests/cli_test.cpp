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

// Runs sorvanel-cli with `args` (already quoted for the shell) and `input` on stdin, with
// none of the locale variables set but those in `locale` ("LANG=zh_CN.UTF-8 ...").
Result RunCli(const std::string& args, const std::string& input = "",
              const std::string& locale = "") {
  TempDir io;
  io.Write("in", input);
  const std::string out = (io.path() / "out").string();
  const std::string err = (io.path() / "err").string();
  const std::string command = "env -u LC_ALL -u LC_MESSAGES -u LANG " + locale + " " +
                              std::string(SORVANEL_CLI_PATH) + " " + args + " <" +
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
  const Result r = RunCli("--thesaurus-dir " + kData + " --fit off", "A writer's cat\r\nThe CAT");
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

TEST(CliTest, BlanksAndTabsAroundAnExcludedWordAreIgnored) {
  TempDir dir;
  dir.Write("protect", " \tcat \t\r\n\t\r\nwriter x\n");
  const Result r = RunCli("--thesaurus-dir " + kData + " --exclude " +
                              (dir.path() / "protect").string() + " --thesaurus syncontent",
                          "cat writer");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "cat author\n");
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
      {"--thesaurus-dir " + empty_dir + " " + good, 3,
       "Thesaurus file not found: " + empty_dir + "/tbs_best.txt", ""},
      {"--thesaurus-dir " + kData + " --fit off /no/such/file " + good, 5,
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

// With the fit off the run is the plain draw of earlier versions, byte for byte: these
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
    const Result r = RunCli("--fit off " + c.options + " " + article);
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
      {"--fit-model " + missing, 0,
       "warning: no language model, rewriting without the context fit (--fit off hides this "
       "warning): " +
           missing,
       "xqzzyq\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = RunCli("--thesaurus-dir " + dir.str() + " " + c.args, "cat");
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(CliTest, MessagesAreChineseUnderAChineseLocaleOnly) {
  TempDir dir;
  const struct {
    std::string locale;
    std::string message;
  } cases[] = {
      {"", "Thesaurus file not found: "},
      {"LANG=zh_CN.UTF-8", "字典不存在: "},
      {"LC_MESSAGES=zh_TW.UTF-8 LANG=en_US.UTF-8", "字典不存在: "},
      {"LC_ALL=en_US.UTF-8 LANG=zh_CN.UTF-8", "Thesaurus file not found: "},
      {"LC_ALL=C", "Thesaurus file not found: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const Result r = RunCli("--thesaurus-dir " + dir.str(), "cat", c.locale);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "sorvanel-cli: " + c.message + dir.str() + "/tbs_best.txt\n");
  }
}

// FNV-1a of the bytes: a short name for a long output.
uint64_t Fnv1a(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return h;
}

TEST(CliTest, OutputOfAGeneratedArticleIsByteForByteThatOfBefore) {
  // A generated thesaurus and article (ASCII, lines ended by LF, CR LF and CR, words in
  // every case): the speed and memory work of the run must not change one byte of the
  // output for a seed. The figure is that of the program before that work.
  uint64_t state = 12345;
  auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state >> 33);
  };
  auto word = [&](uint32_t i) {
    std::string w;
    do {
      w += static_cast<char>('a' + i % 26);
      i /= 26;
    } while (i > 0);
    return w + "q";
  };
  std::string thesaurus;
  for (uint32_t i = 0; i < 3000; ++i) {
    thesaurus += "\"" + word(i) + "\":\"" + word(next() % 5000) + "|" + word(next() % 5000) + " " +
                 word(next() % 5000) + "\",\n";
  }
  std::string article;
  const char* const ends[] = {"\n", "\r\n", "\r"};
  for (int line = 0; line < 20000; ++line) {
    for (int k = 0; k < 10; ++k) {
      std::string w = next() % 4 == 0 ? std::string("the") : word(next() % 4000);
      const uint32_t shape = next() % 10;
      if (shape == 0) w[0] = static_cast<char>(w[0] - 32);
      if (shape == 1) {
        for (char& c : w) c = static_cast<char>(c - 32);
      }
      article += w + (next() % 7 == 0 ? ", " : " ");
    }
    article += ends[next() % 3];
  }
  TempDir dir;
  dir.Write("tbs_best.txt", thesaurus);
  const std::string file = dir.Write("article.txt", article).string();
  const Result all = RunCli("--thesaurus-dir " + dir.str() + " --fit off --seed 42 " + file);
  ASSERT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(all.out.size(), 1254446u);
  EXPECT_EQ(Fnv1a(all.out), 17714801016916568659u);
  const Result some = RunCli("--thesaurus-dir " + dir.str() +
                             " --fit off --seed 7 --share 40 --first-only " + file);
  EXPECT_EQ(Fnv1a(some.out), 6105562089575100646u);
}

TEST(CliTest, HelpListsExitCodesAndLineEnds) {
  const Result r = RunCli("--help");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("Exit codes:"), std::string::npos);
  EXPECT_NE(r.out.find("3    the thesaurus file does not exist"), std::string::npos);
  EXPECT_NE(r.out.find("6    the output cannot be written"), std::string::npos);
  EXPECT_NE(r.out.find("every output line ends with LF"), std::string::npos);
}

TEST(CliTest, WriteFailureHasItsOwnExitCode) {
  // /dev/full takes no byte: the write fails with ENOSPC. Code 5 is for unreadable inputs.
  TempDir io;
  const std::string err = (io.path() / "err").string();
  const std::string command = std::string(SORVANEL_CLI_PATH) + " --thesaurus-dir " + kData + " " +
                              std::string(SORVANEL_TEST_DATA) +
                              "/sample-article.txt >/dev/full 2>" + err;
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 6);
  std::ifstream in(err);
  const std::string message(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(message.find("cannot write the output: No space left on device"), std::string::npos)
      << message;
}

}  // namespace

// sorvanel-cli end to end: output form, seeds, colour, options, exit codes and messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "fit/doubt.h"
#include "reader/hub.h"
#include "reader/model_source.h"
#include "support/recording_host.h"

namespace {

using sorvanel::testing::TempDir;

struct Result {
  // Stays -1 unless the command ended by exiting, so it matches no expected code.
  int code = -1;
  std::string out;
  std::string err;
};

// Runs sorvanel-cli with `args` (already quoted for the shell) and `input` on stdin, with
// none of the locale variables set but those in `locale` ("LANG=zh_CN.UTF-8 ..."), after the
// shell commands `before` ("ulimit ...;"). The masked model's default is none, so that a
// run does not depend on what the Hugging Face cache holds; `locale` may set
// SORVANEL_MODEL again.
Result RunCli(const std::string& args, const std::string& input = "",
              const std::string& locale = "", const std::string& before = "") {
  TempDir io;
  io.Write("in", input);
  const std::string out = (io.path() / "out").string();
  const std::string err = (io.path() / "err").string();
  const std::string command = before +
                              "env -u LC_ALL -u LC_MESSAGES -u LANG SORVANEL_MODEL=none " +
                              locale + " " +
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
// The window's sample article, a real text of 46 lines.
const std::string kSampleArticle =
    std::string(SORVANEL_TEST_DATA) + "/../../ui/resources/sample_article.txt";

// True when the build generated the default thesauri beside sorvanel-cli (the sanitizer
// build does not).
bool HasDefaultThesauri() {
  // Looks only for tbs_best.txt; the tests that also use the good thesaurus take it to have been
  // generated along with it.
  const auto folder = std::filesystem::path(SORVANEL_CLI_PATH).parent_path();
  return std::filesystem::exists(folder / "tbs_best.txt");
}

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// comparison and not as an error here.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The groups of a spintax text without braces of its own: the text outside them and each
// group's options, the first being the original.
struct Spun {
  // The text is between[0], group 0, between[1], group 1 and so on: "a {cat|feline} b" gives
  // between "a " and " b" and one group of "cat" and "feline".
  std::vector<std::string> between;  // one more than groups
  std::vector<std::vector<std::string>> groups;
};

Spun Parse(const std::string& text) {
  Spun s;
  // Starting with one empty piece and adding another after every group keeps between one longer
  // than groups, also when the text begins or ends with a group.
  s.between.emplace_back();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') {
      s.between.back() += text[i];
      continue;
    }
    const size_t close = text.find('}', i);
    EXPECT_NE(close, std::string::npos);
    std::vector<std::string> options;
    size_t from = i + 1;
    for (;;) {
      const size_t bar = text.find('|', from);
      // A bar beyond the closing brace belongs to plain text or to a later group, so this group
      // has no further bar.
      if (bar == std::string::npos || bar > close) break;
      options.push_back(text.substr(from, bar - from));
      from = bar + 1;
    }
    // The last option has no bar behind it and runs up to the closing brace.
    options.push_back(text.substr(from, close - from));
    EXPECT_GE(options.size(), 2u) << text.substr(i, close - i + 1);
    // The next opening brace must come after this group's end. When there is none, find gives
    // npos, which is larger than any position, so the last group passes.
    EXPECT_EQ(text.find('{', i + 1) < close, false) << "nested at " << i;
    s.groups.push_back(options);
    s.between.emplace_back();
    // The loop's own ++i then steps past the closing brace.
    i = close;
  }
  return s;
}

std::string RegexEscape(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  // In the replacement format $& stands for the whole match and the backslash in front is literal,
  // so "a.b" becomes "a\.b" and the pattern matches the text itself.
  return std::regex_replace(text, special, R"(\$&)");
}

// A pronunciation dictionary named on the command line that cannot be used stops the run
// with its path and exit code 5; a usable one decides the articles.
TEST(CliTest, ANamedPronunciationDictionaryIsUsedOrStopsTheRun) {
  TempDir dir;
  // "heiress" begins with a consonant letter but, by the usable dictionary, with the vowel sound
  // EH. The "an" in the expected output therefore shows that the dictionary was consulted for the
  // article.
  dir.Write("tbs_best.txt", "\"job\":\"heiress\",\n");
  const std::string bad = dir.Write("bad.dict", "heiress is not a sound\n").string();
  const std::string good = dir.Write("good.dict", "heiress EH R AH S\n").string();
  const std::string args = "--thesaurus-dir " + dir.str() + " --fit off --pronunciations ";
  // One path holds a line that is no pronunciation and the other does not exist; both must end the
  // run before anything is written.
  for (const std::string& path : {bad, (dir.path() / "none.dict").string()}) {
    const Result r = RunCli(args + path, "a job");
    EXPECT_EQ(r.code, 5);
    EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  const Result r = RunCli(args + good, "a job");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "an heiress\n");
}

TEST(CliTest, RewritesStdinWithLfAfterEveryLine) {
  // The input covers a possessive, an article that has to change with its word, a word in
  // capitals, a CR LF and a last line without an end. Names must not be kept here, or CAT would be
  // left alone.
  const Result r = RunCli("--thesaurus-dir " + kData + " --fit off --keep-names off",
                          "A writer's cat\r\nThe CAT");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "An author's feline\nThe FELINE\n");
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
  // Only the beginning is compared, because "big" has more than one alternative and the seed
  // decides between them. The counts differ by kind: "cat" and "big" are 2 words found, but "cat"
  // stands twice, so there are 3 replacements.
  EXPECT_TRUE(color.out.starts_with("\x1b[34mfeline\x1b[0m, \x1b[34m")) << color.out;
  EXPECT_EQ(color.err, "<stdin>: words found 2, candidates 2, replacements 3\n");
}

TEST(CliTest, FirstOnlyExcludeAndThesaurusChoice) {
  TempDir dir;
  // The protected word is in capitals and the text has it in small letters, so the expected output
  // also shows that case does not matter. The second "cat" stays because of --first-only.
  dir.Write("protect", "WRITER\n");
  const Result r = RunCli("--thesaurus-dir " + kData + " --first-only --exclude " +
                              (dir.path() / "protect").string() + " --thesaurus syncontent",
                          "cat writer cat");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "feline writer cat\n");
}

TEST(CliTest, BlanksAndTabsAroundAnExcludedWordAreIgnored) {
  TempDir dir;
  // The list holds "cat" amid blanks, a line of blanks alone, and "writer x". The last protects
  // only that whole phrase, so the single word "writer" is still replaced.
  dir.Write("protect", " \tcat \t\r\n\t\r\nwriter x\n");
  const Result r = RunCli("--thesaurus-dir " + kData + " --exclude " +
                              (dir.path() / "protect").string() + " --thesaurus syncontent",
                          "cat writer");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "cat author\n");
}

TEST(CliTest, AByteOrderMarkDoesNotUnprotectTheFirstExcludedWord) {
  TempDir dir;
  // The mark is a literal of its own because the c of "cat" would otherwise be read as a further
  // digit of \xBF. If the mark were taken as part of the first word, "cat" would lose its
  // protection and become "feline".
  dir.Write("protect",
            "\xEF\xBB\xBF"
            "cat\r\nhouse\n");
  const Result r = RunCli(
      "--thesaurus-dir " + kData + " --fit off --exclude " + (dir.path() / "protect").string(),
      "cat house writer");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "cat house author\n");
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
      {"--fit on --fit off", 2, "--fit: given 2 times, at most 1 allowed", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = RunCli(c.args, "cat");
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// With the fit off and names not kept the run is the plain draw of earlier versions, byte for byte:
// these outputs of the real Best and Good thesauri on the sample article were written before the
// fit existed.
TEST(CliTest, FitOffGivesThePlainRunByteForByte) {
  if (!HasDefaultThesauri()) GTEST_SKIP() << "built without the default thesauri";
  const std::string article = kSampleArticle;
  // The rows between them cover both thesauri, --first-only, a lower share and the colour codes.
  // Each has its own seed, and its expected file holds for that seed only.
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
    // If the expected file is missing, this reads as empty and the comparison fails, so a lost
    // data file does not go unnoticed.
    std::ifstream in(std::string(SORVANEL_TEST_DATA) + "/fit-off/" + c.expected, std::ios::binary);
    EXPECT_EQ(r.out, std::string(std::istreambuf_iterator<char>(in), {}));
  }
}

// With the default thesauri, a word of the --exclude list protects its forms as their forms
// file gives them; "=word" protects that one form. The fit is off so that every word goes.
TEST(CliTest, ExcludedWordsProtectTheirFormsWithTheDefaultThesauri) {
  if (!HasDefaultThesauri()) GTEST_SKIP() << "built without the default thesauri";
  TempDir dir;
  const std::string input = "Classes for adults and an adult.\n";
  const struct {
    std::string list;
    bool adults_kept;
    bool adult_kept;
  } cases[] = {
      {"", false, false}, {"adult\n", true, true}, {" ADULT \r\n", true, true},
      {"=adult\n", false, true}, {"\n=Adult\n\n", false, true}, {"adults\n", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    const std::string list = dir.Write("list.txt", c.list).string();
    const Result r = RunCli("--fit off --seed 3 --exclude " + list, input);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find(" adults ") != std::string::npos, c.adults_kept) << r.out;
    EXPECT_EQ(r.out.find(" adult.") != std::string::npos, c.adult_kept) << r.out;
  }
}

TEST(CliTest, FitOnReportsWhatItLeftAndNeedsItsModel) {
  TempDir dir;
  dir.Write("tbs_best.txt", "\"cat\":\"xqzzyq\",\n\"dog\":\"hound\",\n");
  // An empty file and a path with no file are two different failures: both end with code 7, but
  // each message has to name its own reason.
  const std::string empty = dir.Write("empty.lm.bin", "").string();
  const std::string missing = (dir.path() / "none.lm.bin").string();
  // With the fit off a missing model does not matter, even when it is named: the last row replaces
  // the word and exits with 0. Without --fit off, naming the model is enough to make its absence
  // an error.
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
      // A model named on the command line is asked for as much as --fit on is.
      {"--fit-model " + missing, 7, "\"" + missing + "\": No such file", ""},
      {"--fit off --fit-model " + missing, 0, "", "xqzzyq\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = RunCli("--thesaurus-dir " + dir.str() + " " + c.args, "cat");
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(CliTest, WithTheFitALowerShareKeepsFewerSurerReplacements) {
  TempDir dir;
  dir.Write("tbs_best.txt",
            "\"big\":\"large|huge\",\n\"dog\":\"hound|puppy\",\n\"quick\":\"fast|rapid\",\n"
            "\"house\":\"home|building\",\n\"said\":\"told|stated\",\n");
  const std::string text =
      "The big dog said hello. A quick dog ran to the big house. She said the house was big. "
      "The quick fox and the big dog said nothing.";
  // "replacements N, left because nothing fitted M, mean chance of the replacements X"
  auto stats = [&](const std::string& share) {
    const Result r =
        RunCli("--thesaurus-dir " + dir.str() + " --seed 3 --stats --share " + share, text);
    EXPECT_EQ(r.code, 0) << r.err;
    // The first match is the count, because the phrase with the mean also ends in "replacements "
    // but comes later in the line. The 13 and 32 added below are the lengths of the two phrases,
    // and std::stoul stops at the comma after the number.
    const size_t at = r.err.find("replacements ");
    const size_t mean_at = r.err.find("mean chance of the replacements ");
    EXPECT_NE(mean_at, std::string::npos) << r.err;
    // The expectation above does not stop the lambda. Without this return npos + 13 would wrap
    // round to 12 and a number would be sought in unrelated text.
    if (at == std::string::npos || mean_at == std::string::npos) return std::pair<size_t, double>();
    return std::pair<size_t, double>(std::stoul(r.err.substr(at + 13)),
                                     std::stod(r.err.substr(mean_at + 32)));
  };
  const auto [full, full_mean] = stats("100");
  const auto [part, part_mean] = stats("40");
  // With fewer replacements the share below would say little; 5 still leave 5 * 40 / 100 = 2.
  ASSERT_GE(full, 5u);
  // Integer division rounds down: 7 replacements at 40 percent leave 280 / 100 = 2.
  EXPECT_EQ(part, full * 40 / 100);
  EXPECT_GT(full_mean, 0.0);
  // The lower share drops the least likely replacements first, so the mean of those kept cannot
  // fall below the mean of all.
  EXPECT_GE(part_mean, full_mean);
}

TEST(CliTest, MessagesAreChineseUnderAChineseLocaleOnly) {
  TempDir dir;
  const struct {
    std::string locale;
    std::string message;
  } cases[] = {
      {"", "Thesaurus file not found: "},
      {"LANG=zh_CN.UTF-8", "字典不存在："},
      {"LC_MESSAGES=zh_TW.UTF-8 LANG=en_US.UTF-8", "字典不存在："},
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
  // The exclusive or comes before the multiplication, which wraps modulo 2 to the 64. Without the
  // cast a signed char of 0x80 or more would be sign-extended and would change the upper bits of h
  // as well.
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
    // Keeps the upper 31 bits, which vary better than the low ones in a generator of this kind.
    return static_cast<uint32_t>(state >> 33);
  };
  // Writes i in base 26 with the lowest digit first and adds a q: 0 gives "aq", 26 gives "abq" and
  // 27 gives "bbq". Different numbers give different words, so no entry is defined twice.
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
    // Each entry offers one single word and one phrase of two words. Alternatives are drawn from
    // 5000 words, of which only the first 3000 are entries themselves.
    thesaurus += "\"" + word(i) + "\":\"" + word(next() % 5000) + "|" + word(next() % 5000) + " " +
                 word(next() % 5000) + "\",\n";
  }
  std::string article;
  const char* const ends[] = {"\n", "\r\n", "\r"};
  for (int line = 0; line < 20000; ++line) {
    for (int k = 0; k < 10; ++k) {
      // Numbers from 3000 to 3999 have no entry, and neither has "the", since every generated word
      // ends in q. The article therefore mixes words that can be replaced with words that must
      // pass unchanged.
      std::string w = next() % 4 == 0 ? std::string("the") : word(next() % 4000);
      const uint32_t shape = next() % 10;
      // Subtracting 32 turns a small ASCII letter into its capital. One word in ten or so gets a
      // capital first letter, about as many are all capitals, and the rest stay small.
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
  const Result all =
      RunCli("--thesaurus-dir " + dir.str() + " --fit off --keep-names off --seed 42 " + file);
  ASSERT_EQ(all.code, 0) << all.err;
  // The length is checked beside the hash, so that a failure tells lost or added bytes from
  // changed ones.
  EXPECT_EQ(all.out.size(), 1254446u);
  EXPECT_EQ(Fnv1a(all.out), 17714801016916568659u);
  // Where no second thread can be started (a stack limit no thread stack fits in), the run
  // does it all on one, with the same output.
  const Result one_thread =
      RunCli("--thesaurus-dir " + dir.str() + " --fit off --keep-names off --seed 42 " + file, "",
             "", "ulimit -s 1000000000 2>/dev/null; ");
  ASSERT_EQ(one_thread.code, 0) << one_thread.err;
  EXPECT_EQ(one_thread.out, all.out);
  // A second figure for the same article, with a lower share and --first-only, where only some of
  // the possible replacements are made.
  const Result some =
      RunCli("--thesaurus-dir " + dir.str() +
             " --fit off --keep-names off --seed 7 --share 40 --first-only " + file);
  EXPECT_EQ(Fnv1a(some.out), 6105562089575100646u);
}

TEST(CliTest, NamesAreKeptUnlessTurnedOff) {
  // The first "cat" is an ordinary word; the others are a capitalised word within the sentence, a
  // word all in capitals, and parts of a web address, an e-mail address and a tag. Only the
  // ordinary one changes by default, and the row without an option must equal the one with
  // --keep-names on.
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

// On the sample article with the default thesaurus: taking every group's first option gives
// the file back byte for byte, and the run with the same seed is one of the texts the spintax
// stands for (its line breaks as the plain output writes them).
TEST(CliTest, SpintaxOfTheSampleArticleGivesItBackAndCoversTheRun) {
  if (!HasDefaultThesauri()) GTEST_SKIP() << "built without the default thesauri";
  const std::string article = kSampleArticle;
  const std::string original = Slurp(article);
  for (const std::string options :
       {"--seed 4", "--seed 5 --fit off", "--seed 6 --share 60 --first-only --fit off",
        "--seed 7 --thesaurus good --keep-names off"}) {
    SCOPED_TRACE(options);
    const Result spun = RunCli("--spintax " + options + " " + article);
    ASSERT_EQ(spun.code, 0) << spun.err;
    EXPECT_EQ(spun.err, "");
    const Spun s = Parse(spun.out);
    // Without a lower bound an output with no groups at all would equal the original and pass the
    // next check.
    EXPECT_GT(s.groups.size(), 20u);
    std::string first;
    std::string pattern;
    // Builds two things in step. `first` takes the original of every group; `pattern` takes the
    // fixed text, escaped, and each group as an alternation, so "a {cat|feline}." becomes "a
    // (cat|feline)\.".
    for (size_t g = 0; g < s.groups.size(); ++g) {
      first += s.between[g] + s.groups[g][0];
      pattern += RegexEscape(s.between[g]) + "(";
      for (size_t o = 0; o < s.groups[g].size(); ++o) {
        pattern += (o ? "|" : "") + RegexEscape(s.groups[g][o]);
      }
      pattern += ")";
    }
    // The piece behind the last group has no group of its own, so the loop does not reach it.
    first += s.between.back();
    pattern += RegexEscape(s.between.back());
    EXPECT_EQ(first, original);
    const Result plain = RunCli(options + " " + article);
    ASSERT_EQ(plain.code, 0) << plain.err;
    // A run that replaced nothing would match the pattern too, because the originals are among the
    // options.
    EXPECT_NE(plain.out, original);
    // regex_match has to cover the whole text, so a difference in the fixed text between two
    // groups fails as well.
    EXPECT_TRUE(std::regex_match(plain.out, std::regex(pattern))) << plain.out;
  }
}

TEST(CliTest, SpintaxWarnsOnceAboutBracesAndBarsInTheInput) {
  const Result r =
      RunCli("--thesaurus-dir " + kData + " --spintax --fit off", "a {cat} | {cat}\r\ncat");
  EXPECT_EQ(r.code, 0) << r.err;
  // The input's own braces are passed on as they are, which gives the doubled ones. Unlike the
  // plain output, the spintax keeps the CR LF and adds no line end at the last line.
  EXPECT_EQ(r.out, "a {{cat|feline}} | {{cat|feline}}\r\n{cat|feline}");
  // The input holds five such characters, but the whole of stderr is this one warning.
  EXPECT_EQ(r.err,
            "sorvanel-cli: warning: <stdin> holds \"{\", \"}\" or \"|\" outside the groups; "
            "other spintax tools may misread them\n");
}

TEST(CliTest, VariantsWriteNVersionsPerInputRepeatablyWithStats) {
  TempDir dir;
  // The name has two dots, so the expected file names show that only the last extension is taken
  // off: "my.article.txt" gives "my.article.1.txt".
  const std::string in =
      dir.Write("my.article.txt", "A big cat.\nThe big house, a small house.\n").string();
  // Neither "out" nor "sub" exists yet, so the run has to create both levels.
  const std::string out = dir.str() + "/out/sub";
  const std::string args =
      "--thesaurus-dir " + kData + " --fit off --seed 9 --variants 3 --output-dir " + out;
  const Result r = RunCli(args + " --stats " + in + " -", "quick word");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  std::vector<std::string> versions;
  // Afterwards versions[0] to versions[2] belong to the file and versions[3] to versions[5] to
  // stdin, which is how the loop below indexes them.
  for (const std::string name : {"my.article", "stdin"}) {
    for (int v = 1; v <= 3; ++v) {
      const std::string path = out + "/" + name + "." + std::to_string(v) + ".txt";
      ASSERT_TRUE(std::filesystem::exists(path)) << path;
      versions.push_back(Slurp(path));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(out + "/my.article.4.txt"));
  for (size_t v = 0; v < 3; ++v) {
    // The back-references \1 and \2 demand that a repeated word gets the same alternative
    // throughout one version: if the first "big" became "huge", the second must be "huge" too, and
    // likewise for "house".
    EXPECT_TRUE(std::regex_match(versions[v],
                                 std::regex("A (large|huge) feline\\.\n"
                                            "The \\1 (home|dwelling), a (little|tiny) \\2\\.\n")))
        << versions[v];
    EXPECT_TRUE(
        std::regex_match(versions[3 + v], std::regex("(fast|rapid|swift) (term|expression)\n")))
        << versions[3 + v];
  }
  // Of the 9 words 6 change: "big" twice, "house" twice, "cat" and "small". 6 / 9 is 66.7 percent.
  // On stdin both words change, hence 100.0.
  EXPECT_NE(r.err.find("my.article.txt: versions 3, words 9, differ from the original 66.7%, "
                       "differ between two versions"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("<stdin>: versions 3, words 2, differ from the original 100.0%"),
            std::string::npos)
      << r.err;
  // The same seed writes the same set.
  const Result again = RunCli(args + " " + in + " -", "quick word");
  ASSERT_EQ(again.code, 0) << again.err;
  for (int v = 1; v <= 3; ++v) {
    EXPECT_EQ(Slurp(out + "/my.article." + std::to_string(v) + ".txt"), versions[v - 1]);
  }
}

TEST(CliTest, VariantsFailuresGiveTheirCodesAndKeepTheOtherVersions) {
  TempDir dir;
  const std::string in = dir.Write("a.txt", "cat\n").string();
  const std::string file = dir.Write("plain-file", "x").string();
  // A folder standing where a.2.txt should go makes just that one write fail, whatever rights the
  // user has.
  std::filesystem::create_directories(dir.path() / "out" / "a.2.txt");  // blocks version 2
  const std::string base = "--thesaurus-dir " + kData + " --fit off ";
  // Code 8 is for a bad count, 9 for a folder or file that cannot be written and 2 for options
  // that do not go together. One row names the same file by two different paths: the clash lies in
  // the names of the versions, which would both be a.N.txt.
  const struct {
    std::string args;
    int code;
    std::string err_part;
  } cases[] = {
      {"--variants 0 --output-dir " + dir.str(), 8,
       "--variants: \"0\" is not a whole number from 1 to 1000"},
      {"--variants 1001 --output-dir " + dir.str(), 8, "\"1001\" is not a whole number"},
      {"--variants x --output-dir " + dir.str(), 8, "\"x\" is not a whole number"},
      {"--variants 2 --output-dir " + file + "/sub " + in, 9,
       "cannot write to the folder \"" + file + "/sub\": Not a directory"},
      {"--variants 2 --output-dir " + file + " " + in, 9, "cannot write to the folder"},
      {"--variants 2 --output-dir " + dir.str() + " " + in + " " + dir.str() + "/../" +
           dir.path().filename().string() + "/a.txt",
       2, "would both write their versions as a.N.txt"},
      {"--variants 2", 2, "--variants requires --output-dir"},
      {"--spintax --variants 2 --output-dir " + dir.str(), 2, "excludes"},
      {"--variants 3 --output-dir " + dir.str() + "/out " + in, 9,
       "cannot write \"" + dir.str() + "/out/a.2.txt\": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = RunCli(base + c.args, "cat");
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
  }
  // Only the last row writes into "out". Versions 1 and 3 must be there although version 2 between
  // them failed.
  EXPECT_EQ(Slurp(dir.str() + "/out/a.1.txt"), "feline\n");
  EXPECT_EQ(Slurp(dir.str() + "/out/a.3.txt"), "feline\n");
}

TEST(CliTest, HelpListsExitCodesAndLineEnds) {
  const Result r = RunCli("--help");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("Exit codes:"), std::string::npos);
  EXPECT_NE(r.out.find("3    the thesaurus file does not exist"), std::string::npos);
  EXPECT_NE(r.out.find("8    --variants N"), std::string::npos);
  EXPECT_NE(r.out.find("9    the --output-dir folder"), std::string::npos);
  EXPECT_NE(r.out.find("10   out of memory"), std::string::npos);
  EXPECT_NE(r.out.find("11   an input is more than the program handles"), std::string::npos);
  EXPECT_NE(r.out.find("6    the output or the --report file cannot be written"),
            std::string::npos);
  EXPECT_NE(r.out.find("every output line ends with LF"), std::string::npos);
  EXPECT_NE(r.out.find("12   the --report file is one the run reads or writes"), std::string::npos);
  EXPECT_NE(r.out.find("141  the output was closed"), std::string::npos);
  EXPECT_NE(r.out.find("regular files of at most\n256 MB"), std::string::npos);
  const Result chinese = RunCli("--help", "", "LANG=zh_CN.UTF-8");
  EXPECT_NE(chinese.out.find("  12   --report 文件是本次运行要读写的文件"), std::string::npos);
  EXPECT_NE(chinese.out.find("不大于 256 MB 的普通文件"), std::string::npos);
}

TEST(CliTest, WriteFailureHasItsOwnExitCode) {
  // /dev/full takes no byte: the write fails with ENOSPC. Code 5 is for unreadable inputs.
  TempDir io;
  const std::string err = (io.path() / "err").string();
  const std::string command = std::string(SORVANEL_CLI_PATH) + " --thesaurus-dir " + kData + " " +
                              std::string(SORVANEL_TEST_DATA) +
                              "/sample-article.txt >/dev/full 2>" + err;
  // RunCli always sends stdout to a file of its own, so this test builds its command itself to
  // have /dev/full there.
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 6);
  std::ifstream in(err);
  const std::string message(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(message.find("cannot write the output: No space left on device"), std::string::npos)
      << message;
}

TEST(CliTest, ThesaurusThatIsNoFileOrHoldsNoEntryIsSaidOnce) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "folder" / "tbs_best.txt");
  std::filesystem::create_directories(dir.path() / "fifo");
  const std::string fifo = (dir.path() / "fifo" / "tbs_best.txt").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // never opened: it would block the run
  std::filesystem::create_directories(dir.path() / "empty");
  dir.Write("empty/tbs_best.txt", "no entry here\n");
  const std::string second = dir.Write("second.txt", "cat\n").string();
  const struct {
    std::string folder;
    int code;
    std::string err;
    std::string out;
  } cases[] = {
      {"folder", 4,
       "sorvanel-cli: Cannot open file \"" + dir.str() +
           "/folder/tbs_best.txt\". Is a directory.\n",
       ""},
      {"fifo", 4, "sorvanel-cli: Cannot open file \"" + fifo + "\". Not a regular file.\n", ""},
      {"empty", 0,
       "sorvanel-cli: warning: the thesaurus file \"" + dir.str() +
           "/empty/tbs_best.txt\" holds no entry; the text is left as it stands\n",
       "cat\ncat\n"},
      {"none", 3, "sorvanel-cli: Thesaurus file not found: " + dir.str() + "/none/tbs_best.txt\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const Result r =
        RunCli("--fit off --thesaurus-dir " + dir.str() + "/" + c.folder + " - " + second, "cat");
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(CliTest, EveryMessageIsChineseUnderAChineseLocale) {
  TempDir dir;
  const std::string in = dir.Write("a.txt", "cat\n").string();
  const std::string file = dir.Write("plain-file", "x").string();
  const std::string empty_model = dir.Write("empty.lm.bin", "").string();
  const std::string bad_pairs = dir.Write("pairs.txt", "said told\n").string();
  const std::string empty_dict = dir.Write("empty.dict", ";;; no words\n").string();
  const std::string bad_dict = dir.Write("bad.dict", "hour AW ER\nhour\n").string();
  const std::string base = "--thesaurus-dir " + kData + " --fit off ";
  const struct {
    std::string args;
    std::string input;
    int code;
    std::string chinese;  // part of stderr
    std::string english;  // not part of it
  } cases[] = {
      {base + "/no/such", "", 5, "sorvanel-cli: 无法打开文件 \"/no/such\"。", "Cannot open"},
      {"--thesaurus-dir " + kData + " --fit-model " + empty_model, "cat", 7,
       "无法读取语言模型 \"" + empty_model + "\"", "Cannot read"},
      {base + "--variants 0 --output-dir " + dir.str(), "", 8,
       "--variants：\"0\" 不是 1 到 1000 之间的整数", "whole number"},
      {base + "--variants 2 --output-dir " + file + "/sub " + in, "", 9,
       "无法写入文件夹 \"" + file + "/sub\"", "cannot write"},
      {base + "--variants 2 --output-dir " + dir.str() + " " + in + " " + in, "", 2,
       "的版本都会写成 a.N.txt", "would both"},
      {"--bogus", "", 2, "多余的参数：--bogus\n用 --help 查看详细说明。\n", "not expected"},
      {"--share 33", "", 2, "--share：33 不在 {20,40,60,80,100} 之中", "not in"},
      {"--variants 2", "", 2, "--variants 需要同时给出 --output-dir", "requires"},
      {base + "--spintax", "a {cat}", 0, "警告：<stdin> 在组外含有", "warning"},
      {base + "--stats", "cat", 0, "<stdin>：找到的词 1 个，候选 1 个，替换 1 处\n", "words found"},
      {base + "--stats --variants 2 --output-dir " + dir.str() + "/v", "cat", 0,
       "<stdin>：版本 2 个，词 1 个，与原文不同 100.0%", "versions"},
      // The engine's reasons, in the catalogue's words.
      {base + "--pairs " + bad_pairs, "cat", 7,
       "无法使用学得的词对：词对文件 \"" + bad_pairs + "\" 第 1 行有误：应为以制表符分隔", "want"},
      {base + "--pronunciations " + empty_dict, "cat", 5,
       "无法读取发音词典 \"" + empty_dict + "\"：其中没有任何词\n", "holds"},
      {base + "--pronunciations " + bad_dict, "cat", 5,
       "无法读取发音词典 \"" + bad_dict + "\"：第 2 行不是一个词及其发音\n", "sounds"},
      {"--thesaurus-dir " + kData + " --fit-model " + dir.str(), "cat", 7,
       "无法读取语言模型 \"" + dir.str() + "\"：不是普通文件\n", "regular"},
      {"--thesaurus-dir " + kData + " --fit-model " + in, "cat", 7,
       "无法读取语言模型 \"" + in + "\"：不是语言模型\n", "model"},
      {"--fit on --fit off", "", 2, "--fit：最多只能给出 1 次，却给出了 2 次", "At Most"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = RunCli(c.args, c.input, "LANG=zh_CN.UTF-8");
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.chinese), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(c.english), std::string::npos) << r.err;
  }
  const Result help = RunCli("--help", "", "LANG=zh_CN.UTF-8");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("用法: sorvanel-cli [选项] [FILE...]"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("  10   内存不足\n"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("Print this help"), std::string::npos) << help.out;
}

// Lines of prose, `megabytes` MB of them, in which the test thesaurus knows most words.
std::string WriteLargeArticle(const TempDir& dir, const std::string& name, size_t megabytes) {
  const std::string line = "The quick writer saw a big cat near the small house.\n";
  std::string text;
  // Text is added by whole lines of 53 bytes, so the file can exceed the size asked for by up to
  // 52 bytes and never ends in the middle of a line.
  text.reserve(megabytes << 20);
  while (text.size() < (megabytes << 20)) text += line;
  return dir.Write(name, text).string();
}

TEST(CliTest, OutOfMemoryHasItsOwnCodeAndMessageInEveryPhase) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than these limits";
#endif
  TempDir dir;
  const std::string big = WriteLargeArticle(dir, "big.txt", 50);
  const std::string small = dir.Write("small.txt", "cat\n").string();
  const std::string base = "--thesaurus-dir " + kData + " --fit off ";
  // The address space the masked model's libraries take in the program before it reads
  // anything (nettle; oneDNN and libcurl are opened only when a model is loaded or fetched),
  // measured: 820 KB. Each limit below is raised by it, so that the same phase still runs out.
  constexpr int kReaderLibraries = 1000;
  const struct {
    std::string args;
    int kilobytes;  // the address space the process may use, besides kReaderLibraries
    std::string locale;
    std::string err;
    std::string out;
  } cases[] = {
      // Reading the input, and the run after it; the next input is still rewritten.
      {base + big + " " + small, 30000, "", "sorvanel-cli: " + big + ": Out of memory\n",
       "feline\n"},
      {base + big, 110000, "", "sorvanel-cli: " + big + ": Out of memory\n", ""},
      {base + "--spintax " + big, 110000, "", "sorvanel-cli: " + big + ": Out of memory\n", ""},
      {base + "--exclude " + big + " " + small, 30000, "",
       "sorvanel-cli: " + big + ": Out of memory\n", ""},
      {base + big, 30000, "LANG=zh_CN.UTF-8", "sorvanel-cli: " + big + "：内存不足\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args + " under " + std::to_string(c.kilobytes) + " KB");
    const Result r =
        RunCli(c.args, "", c.locale,
               "ulimit -v " + std::to_string(c.kilobytes + kReaderLibraries) + "; ");
    EXPECT_EQ(r.code, 10);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
  }
}

// The report's lines of a run beside its output: each points at its replacement in the
// output as written, and putting every original back where its replacement stands gives
// the input (with LF line ends) back.
TEST(CliTest, ReportPointsAtEveryReplacementAndLeavesTheOutputAlone) {
  TempDir dir;
  const std::string input = "A big cat\r\nThe Big house, a small HOUSE.\rquick writer\n\ncat";
  const std::string lf_input = "A big cat\nThe Big house, a small HOUSE.\nquick writer\n\ncat\n";
  const std::string report = (dir.path() / "report.jsonl").string();
  const std::string base = "--thesaurus-dir " + kData + " --seed 3 --keep-names off ";
  const struct {
    std::string options;
    bool chances;
    bool color;
  } cases[] = {
      {"--fit off", false, false},
      {"--fit off --first-only --share 60", false, false},
      {"--fit off --color always", false, true},
      {"", true, false},
      {"--first-only --color always", true, true},
      // The fit's ordered share: the report holds the occurrences kept.
      {"--share 60", true, false},
      {"--share 60 --color always", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const Result plain = RunCli(base + c.options, input);
    const Result r = RunCli(base + c.options + " --report " + report, input);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err, plain.err);
    std::istringstream lines(Slurp(report));
    std::string line;
    std::string rebuilt;
    size_t at = 0;
    size_t count = 0;
    const size_t after = c.color ? 4 : 0;  // ESC[0m
    while (std::getline(lines, line)) {
      const auto record = nlohmann::json::parse(line);
      const size_t offset = record["offset"];
      const size_t length = record["length"];
      const std::string replacement = record["replacement"];
      EXPECT_EQ(record["input"], "<stdin>");
      EXPECT_EQ(r.out.substr(offset, length), replacement) << line;
      // Only the fit's records say whether they are doubtful, and the colour agrees.
      EXPECT_EQ(record.contains("doubtful"), c.chances) << line;
      const std::string opening = !c.color                          ? ""
                                  : record.value("doubtful", false) ? "\x1b[34;4m"
                                                                    : "\x1b[34m";
      const size_t before = opening.size();
      EXPECT_EQ(r.out.substr(offset - before, before), opening) << line;
      ASSERT_FALSE(record["alternatives"].empty()) << line;
      bool listed = false;
      for (const auto& alternative : record["alternatives"]) {
        listed = listed || alternative["word"] == replacement;
        EXPECT_EQ(alternative.contains("chance"), c.chances) << line;
        if (c.chances) {
          EXPECT_GE(alternative["chance"], 0.0);
          EXPECT_LE(alternative["chance"], 1.0);
        }
      }
      EXPECT_TRUE(listed) << line;
      rebuilt += r.out.substr(at, offset - before - at) + std::string(record["original"]);
      at = offset + length + after;
      ++count;
    }
    rebuilt += r.out.substr(at);
    EXPECT_EQ(rebuilt, lf_input);
    EXPECT_GT(count, 2u);
  }
}

// An "a" or "an" the run changes before a replacement is marked too, but is no replaced
// occurrence of its own: the report holds the words, each where it stands, and the record
// of each word carries the article changed before it, so that the output and the report give
// the input back.
TEST(CliTest, ReportPassesOverTheArticlesTheRunChanged) {
  TempDir dir;
  const std::string report = (dir.path() / "report.jsonl").string();
  const std::string input = "A writer, an article and a writer.";
  for (const std::string options :
       {"--fit off", "--fit off --color always", "--color always", "--share 60 --color always"}) {
    SCOPED_TRACE(options);
    const std::string base = "--thesaurus-dir " + kData + " --seed 3 --keep-names off " + options;
    const Result plain = RunCli(base, input);
    const Result r = RunCli(base + " --report " + report, input);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
    std::istringstream lines(Slurp(report));
    size_t count = 0;
    size_t articles = 0;
    const bool color = options.find("color") != std::string::npos;
    const size_t after = color ? 4 : 0;  // ESC[0m
    std::string rebuilt;
    size_t at = 0;
    // The article goes in its word's colour: underlined too when the word is doubtful.
    auto splice = [&](const nlohmann::json& record, bool doubtful) {
      const size_t offset = record["offset"];
      EXPECT_EQ(r.out.substr(offset, record["length"]), std::string(record["replacement"]));
      const std::string opening = !color ? "" : doubtful ? "\x1b[34;4m" : "\x1b[34m";
      const size_t before = opening.size();
      EXPECT_EQ(r.out.substr(offset - before, before), opening);
      rebuilt += r.out.substr(at, offset - before - at) + std::string(record["original"]);
      at = offset + size_t(record["length"]) + after;
    };
    for (std::string line; std::getline(lines, line); ++count) {
      SCOPED_TRACE(line);
      const auto record = nlohmann::json::parse(line);
      const std::string original = record["original"];
      EXPECT_TRUE(original == "writer" || original == "article") << line;
      if (record.contains("article")) {
        const std::string was = record["article"]["original"];
        const std::string is = record["article"]["replacement"];
        EXPECT_TRUE((was == "a" && is == "an") || (was == "an" && is == "a") ||
                    (was == "A" && is == "An"));
        splice(record["article"], record.value("doubtful", false));
        ++articles;
      }
      splice(record, record.value("doubtful", false));
    }
    rebuilt += r.out.substr(at);
    EXPECT_EQ(rebuilt, input + "\n");
    EXPECT_GT(articles, 0u);
    if (options == "--fit off") {
      EXPECT_EQ(r.out, "An author, a piece and an author.\n");
      EXPECT_EQ(count, 3u);
    }
  }
}

// With the 3-gram fit, colour underlines the replacements whose chance is under the bar of
// doubt and the "a" or "an" changed before them; every mark parses as the all-words measure
// reads them (ESC[34m or ESC[34;4m ... ESC[0m), and each agrees with its report record. With
// the fit off nothing is doubtful and the records say nothing of it.
TEST(CliTest, ColourUnderlinesTheFitsDoubtfulReplacementsAsTheReportSays) {
  TempDir dir;
  // "an intention" and "an outline" fit "It was a plan" less than even; "little" and "tiny"
  // fit "The small dog" surely.
  dir.Write("tbs_best.txt", "\"plan\":\"intention|outline\",\n\"small\":\"little|tiny\",\n");
  const std::string report = (dir.path() / "report.jsonl").string();
  const std::string input = "It was a plan. The small dog ran. A small plan.";
  static const std::regex mark("\x1b\\[(34|34;4|4;34)m(.*?)\x1b\\[0m");
  for (const std::string fit : {"on", "off"}) {
    SCOPED_TRACE(fit);
    const std::string base = "--thesaurus-dir " + dir.str() + " --seed 2 --fit " + fit;
    const Result plain = RunCli(base, input);
    const Result r = RunCli(base + " --color always --report " + report, input);
    ASSERT_EQ(r.code, 0) << r.err;
    // The marks taken out, the output is the plain one.
    EXPECT_EQ(std::regex_replace(r.out, mark, "$2"), plain.out);
    std::map<size_t, bool> underlined;  // by the offset of the marked word
    for (auto m = std::sregex_iterator(r.out.begin(), r.out.end(), mark);
         m != std::sregex_iterator(); ++m) {
      underlined[static_cast<size_t>(m->position(2))] = (*m)[1] != "34";
    }
    size_t doubtful = 0;
    size_t marks = 0;
    std::istringstream lines(Slurp(report));
    for (std::string line; std::getline(lines, line);) {
      SCOPED_TRACE(line);
      const auto record = nlohmann::json::parse(line);
      EXPECT_EQ(record.contains("doubtful"), fit == "on");
      const bool doubted = record.value("doubtful", false);
      if (fit == "on") {
        // The record's own chance decides, as the bar has it.
        for (const auto& alternative : record["alternatives"]) {
          const float chance = alternative["chance"];
          // The report rounds the chance: one at the bar could go either way.
          if (alternative["word"] == record["replacement"] &&
              std::abs(chance - sorvanel::fit::kDoubtfulBelow) > 0.001f) {
            EXPECT_EQ(doubted, sorvanel::fit::Doubtful(chance));
          }
        }
      }
      doubtful += doubted;
      EXPECT_EQ(underlined.at(record["offset"]), doubted);
      ++marks;
      if (record.contains("article")) {
        EXPECT_EQ(underlined.at(record["article"]["offset"]), doubted);
        ++marks;
      }
    }
    EXPECT_EQ(marks, underlined.size());
    if (fit == "on") {
      EXPECT_GE(doubtful, 1u);
      EXPECT_LT(doubtful, underlined.size());
    } else {
      EXPECT_EQ(r.out.find("\x1b[34;4m"), std::string::npos) << r.out;
      EXPECT_GE(marks, 3u);
    }
  }
}

TEST(CliTest, ReportFailuresGiveTheirCodes) {
  TempDir dir;
  const std::string base = "--thesaurus-dir " + kData + " --fit off ";
  const struct {
    std::string args;
    int code;
    std::string err_part;
  } cases[] = {
      {"--report /no/such/folder/r.jsonl", 6,
       "cannot write the report \"/no/such/folder/r.jsonl\": No such file or directory"},
      {"--report /dev/full", 6, "cannot write the report \"/dev/full\": No space left on device"},
      {"--report r --spintax", 2, "--spintax excludes --report"},
      {"--report -", 2, "--report -: the rewritten text goes to standard output"},
      {"--report r --variants 2 --output-dir " + dir.str(), 2, "excludes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = RunCli(base + c.args, "cat");
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
  }
}

// A report path that names a file the run reads, by any name (a hard link, a path through
// "..", the thesaurus folder's own file), is refused before anything is written: that file
// is left as it stood.
TEST(CliTest, ReportThatIsAFileOfTheRunIsRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  const std::string folder = (dir.path() / "thesauri").string();
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(kData + "/tbs_best.txt", folder + "/tbs_best.txt");
  const std::string input = dir.Write("art.txt", "a big cat\n").string();
  const std::string exclude = dir.Write("protect.txt", "house\n").string();
  const std::string pairs = dir.Write("pairs.txt", "big\tlarge\t1\t2\n").string();
  const std::string dict = dir.Write("words.dict", "cat K AE T\n").string();
  const std::string model = dir.Write("model.arpa", "not a model\n").string();
  std::filesystem::create_hard_link(input, dir.path() / "link.txt");
  const std::string forms = dir.Write("thesauri/tbs_forms.txt", "").string();
  const std::string masked = (dir.path() / "masked").string();
  std::filesystem::create_directories(masked);
  const std::string vocab = dir.Write("masked/vocab.txt", "[PAD]\n").string();
  const std::string base = "--thesaurus-dir " + folder + " --fit off --seed 1 ";
  const struct {
    std::string args;
    std::string file;  // the file the report would have replaced
  } cases[] = {
      {"--report " + input + " " + input, input},
      {"--report " + (dir.path() / "link.txt").string() + " " + input, input},
      {"--report " + folder + "/../art.txt " + input, input},
      {"--exclude " + exclude + " --report " + exclude + " " + input, exclude},
      {"--pairs " + pairs + " --report " + pairs + " " + input, pairs},
      {"--pronunciations " + dict + " --report " + dict + " " + input, dict},
      {"--fit-model " + model + " --report " + model + " " + input, model},
      {"--report " + folder + "/tbs_best.txt " + input, folder + "/tbs_best.txt"},
      {"--report " + forms + " " + input, forms},
      {"--model " + masked + " --report " + vocab + " " + input, vocab},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string before = Slurp(c.file);
    const Result r = RunCli(base + c.args, "cat");
    EXPECT_EQ(r.code, 12);
    EXPECT_NE(r.err.find("is the same file as"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Slurp(c.file), before);
  }
  const Result r = RunCli(base + "--report " + input + " " + input, "cat", "LANG=zh_CN.UTF-8");
  EXPECT_EQ(r.code, 12);
  EXPECT_NE(r.err.find("是同一个文件"), std::string::npos) << r.err;
}

// The report goes in place only when the run ends well: a missing input, a full disk or a
// failed write leave the report that stood before whole, and no temporary file beside it.
TEST(CliTest, FailedRunLeavesTheOldReportWhole) {
  TempDir dir;
  const std::string input = dir.Write("art.txt", "a big cat\n").string();
  std::string many;
  for (int i = 0; i < 200; ++i) many += "cat ";
  const std::string long_input = dir.Write("long.txt", many).string();
  const std::string report = (dir.path() / "r.jsonl").string();
  const std::string base = "--thesaurus-dir " + kData + " --fit off --seed 1 --report " + report;
  const struct {
    std::string args;
    std::string before;  // shell commands before the run
    int code;
  } cases[] = {
      {input + " /no/such/file", "", 5},
      // The report of 200 replacements is past 4 blocks, the output is not.
      {long_input, "trap '' XFSZ; ulimit -f 4; ", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    dir.Write("r.jsonl", "old report\n");
    const Result r = RunCli(base + " " + c.args, "", "", c.before);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(Slurp(report), "old report\n");
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
      ++files;
    }
    EXPECT_EQ(files, 3u);
  }
  const Result r = RunCli(base + " " + input);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(Slurp(report).find("\"original\":\"cat\""), std::string::npos);
}

// Waits up to `seconds` for `pid` to end and returns its wait status; a process still
// running then is killed, and -1 returned.
int WaitAtMost(pid_t pid, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

// SIGINT ends the program at once, whatever it waits for: a pipe whose writer stays (as
// "tail -f | sorvanel-cli" does), a terminal, or an exclusion list and dictionary still to
// come. The report under way is removed and the one that stood before kept.
TEST(CliTest, InterruptEndsTheProgramAtOnceInEveryPhase) {
  TempDir dir;
  const std::string report = (dir.path() / "r.jsonl").string();
  const std::string input = dir.Write("art.txt", "a big cat\n").string();
  const struct {
    std::string name;
    std::vector<std::string> args;
    bool terminal;  // stdin a terminal, Ctrl+C typed; else a pipe, SIGINT sent
  } cases[] = {
      {"pipe", {"--report", report}, false},
      {"pipe, versions", {"--variants", "3", "--output-dir", (dir.path() / "v").string()}, false},
      {"terminal", {"--report", report}, true},
      {"second input from the pipe", {"--report", report, input, "-"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("r.jsonl", "old report\n");
    std::vector<std::string> args = {"sorvanel-cli", "--thesaurus-dir", kData, "--fit", "off"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string err = (dir.path() / "err").string();
    int writer = -1;
    pid_t pid = -1;
    if (c.terminal) {
      pid = ::forkpty(&writer, nullptr, nullptr, nullptr);
    } else {
      int ends[2];
      ASSERT_EQ(::pipe(ends), 0);
      pid = ::fork();
      if (pid == 0) ::dup2(ends[0], STDIN_FILENO);
      ::close(ends[0]);
      writer = ends[1];
    }
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (!c.terminal) {
        ::close(writer);
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDERR_FILENO);
        ::dup2(fd, STDOUT_FILENO);
      }
      ::execv(SORVANEL_CLI_PATH, argv.data());
      ::_exit(127);
    }
    // Part of a line, then nothing: the program waits for the rest.
    ASSERT_EQ(::write(writer, "the big", 7), 7);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (c.terminal) {
      ASSERT_EQ(::write(writer, "\x03", 1), 1);
    } else {
      ::kill(pid, SIGINT);
    }
    const int status = WaitAtMost(pid, 5);
    std::string seen;
    if (c.terminal) {
      char buffer[4096];
      for (ssize_t got; (got = ::read(writer, buffer, sizeof buffer)) > 0;)
        seen.append(buffer, got);
    } else {
      seen = Slurp(err);
    }
    ::close(writer);
    ASSERT_TRUE(WIFEXITED(status)) << status << " " << seen;
    EXPECT_EQ(WEXITSTATUS(status), 130) << seen;
    EXPECT_NE(seen.find("sorvanel-cli: interrupted"), std::string::npos) << seen;
    EXPECT_EQ(Slurp(report), "old report\n");
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    }
  }
}

// On a terminal, one end-of-file key at a line's start ends the input.
TEST(CliTest, OneEndOfFileKeyEndsInputOnATerminal) {
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl(SORVANEL_CLI_PATH, "sorvanel-cli", "--thesaurus-dir", kData.c_str(), "--fit", "off",
            "--color", "never", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(::write(terminal, "cat\n", 4), 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(::write(terminal, "\x04", 1), 1);
  const int status = WaitAtMost(pid, 5);
  std::string seen;
  char buffer[4096];
  for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;) seen.append(buffer, got);
  ::close(terminal);
  ASSERT_TRUE(WIFEXITED(status)) << seen;
  EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
  EXPECT_NE(seen.find("feline\r\n"), std::string::npos) << seen;
}

// A closed output pipe ends the run quietly with its own exit code (not by SIGPIPE, which
// would leave the report's temporary file), as other tools do; --stats lines that cannot be
// written are a failure too, told by the code alone.
TEST(CliTest, ClosedOutputAndUnwritableStatsGiveTheirCodes) {
  TempDir dir;
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "a big cat sat on the mat\n";
  const std::string input = dir.Write("long.txt", many).string();
  const std::string report = dir.Write("r.jsonl", "old report\n").string();
  const std::string err = (dir.path() / "err").string();
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[0]);
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDERR_FILENO);
    ::execl(SORVANEL_CLI_PATH, "sorvanel-cli", "--thesaurus-dir", kData.c_str(), "--fit", "off",
            "--report", report.c_str(), input.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ends[0]);
  ::close(ends[1]);
  const int status = WaitAtMost(pid, 20);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 141);
  EXPECT_EQ(Slurp(err), "");
  EXPECT_EQ(Slurp(report), "old report\n");

  const std::string command = std::string(SORVANEL_CLI_PATH) + " --thesaurus-dir " + kData +
                              " --fit off --stats " + input + " >/dev/null 2>/dev/full";
  const int stats = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(stats));
  EXPECT_EQ(WEXITSTATUS(stats), 6);
}

// With stdout and stderr on one terminal and no colour, the output goes out during the run:
// the status line is cleared first, so that the first line of the output does not stand
// glued to it.
TEST(CliTest, StatusLineIsClearedBeforeOutputOnTheSameTerminal) {
  TempDir dir;
  const std::string in = dir.Write("in.txt", "cat and cat\n").string();
  int terminal = -1;
  // forkpty gives the child a new terminal as its stdin, stdout and stderr, so the program finds
  // both outputs on the same one. The parent keeps the other end in `terminal`.
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  // The child must never return into the test: execl replaces it, and if that fails _exit ends it
  // without running the exit handlers or flushing the buffers copied from the parent.
  if (pid == 0) {
    ::execl(SORVANEL_CLI_PATH, "sorvanel-cli", "--thesaurus-dir", kData.c_str(), "--fit", "off",
            "--color", "never", in.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string seen;
  char buffer[4096];
  // Reads until the child has closed its side; Linux reports that as an error, so a negative
  // result is the normal end here. The reading comes before waitpid because a child with a full
  // terminal buffer would block and never exit.
  ssize_t got = 0;
  while ((got = ::read(terminal, buffer, sizeof buffer)) > 0) seen.append(buffer, got);
  ::close(terminal);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  // ESC[K ends the drawing of the status line, then CR goes back to the first column and the
  // second ESC[K wipes the line before the output starts. The terminal turns the program's LF into
  // CR LF, hence the \r\n.
  EXPECT_NE(seen.find("\x1b[K\r\x1b[Kfeline and feline\r\n"), std::string::npos) << seen;
}

}  // namespace

namespace {

// The tiny test model's folder in the Hugging Face cache, as the program finds it.
std::optional<std::filesystem::path> TinyMaskedModel() {
  return sorvanel::reader::FindCachedModel("google/bert_uncased_L-2_H-128_A-2",
                                           sorvanel::reader::HubSettings::FromEnvironment());
}

}  // namespace

// --model: none, a folder, one that cannot be read, a name the cache lacks; the default
// when the cache lacks it or it cannot be read; --fit off, which needs no model at all. A run
// without a reader writes what the 3-gram fit writes; one that reads with the model writes
// what it writes with the model named by its folder.
TEST(CliTest, TheMaskedModelIsReadWhenNamedAndTheDefaultOnlyWhenItCanBe) {
  TempDir dir;
  const std::string empty = (dir.path() / "empty").string();
  std::filesystem::create_directory(empty);
  const std::string damaged = (dir.path() / "damaged").string();
  std::filesystem::create_directory(damaged);
  dir.Write("damaged/config.json", "{\"model_type\": \"bert\"");
  dir.Write("damaged/vocab.txt", "[PAD]\n[UNK]\n[CLS]\n[SEP]\n[MASK]\ncat\n");
  dir.Write("damaged/model.safetensors", "\x10\x00\x00\x00\x00\x00\x00\x00{}");
  const std::string args = "--thesaurus-dir " + kData + " --seed 4 ";
  const Result plain = RunCli(args + "--model none", "A cat sat. The cat ran.");
  ASSERT_EQ(plain.code, 0) << plain.err;
  ASSERT_EQ(plain.err, "");
  const std::optional<std::filesystem::path> tiny = TinyMaskedModel();
  const std::string not_cached = "The masked language model sorvanel-tests/no-such-model is "
                                 "not in the cache; get it with sorvanel-cli --fetch-model "
                                 "sorvanel-tests/no-such-model\n";
  const struct {
    std::string args;
    std::string environment;
    int code;
    std::string err;  // after "sorvanel-cli: "; empty: none
    bool needs_tiny;
  } cases[] = {
      {"--model none", "", 0, "", false},
      {"--model NONE", "", 0, "", false},
      {"--model " + (tiny ? tiny->string() : ""), "", 0, "", true},
      {"", "SORVANEL_MODEL=" + (tiny ? tiny->string() : ""), 0, "", true},
      {"--threads 1 --model " + (tiny ? tiny->string() : ""), "", 0, "", true},
      {"--model " + empty, "", 14,
       "Cannot read the masked language model \"" + empty +
           "\": the folder holds neither vocab.txt nor a WordPiece tokenizer.json\n",
       false},
      {"--model sorvanel-tests/no-such-model", "", 14, not_cached, false},
      {"--fit off --model " + empty, "", 0, "", false},
      {"--model none", "SORVANEL_MODEL=" + empty, 0, "", false},
      // The default: absent, or there but unreadable; the run goes on after one warning.
      {"", "SORVANEL_MODEL=sorvanel-tests/no-such-model", 0,
       "warning: the masked language model sorvanel-tests/no-such-model is not in the cache; "
       "the context fit reads with its 3-gram model alone (get it with sorvanel-cli "
       "--fetch-model, or choose --model none)\n",
       false},
      {"", "SORVANEL_MODEL=" + empty, 0,
       "warning: Cannot read the masked language model \"" + empty +
           "\": the folder holds neither vocab.txt nor a WordPiece tokenizer.json; the context "
           "fit reads with its 3-gram model alone\n",
       false},
      {"", "LANG=zh_CN.UTF-8 SORVANEL_MODEL=" + empty, 0,
       "警告：无法读取掩码语言模型 \"" + empty +
           "\"：文件夹中既没有 vocab.txt，也没有 WordPiece 的 tokenizer.json；按语境选词只用三元"
           "语言模型\n",
       false},
      {"--fit off", "SORVANEL_MODEL=sorvanel-tests/no-such-model", 0, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment + " " + c.args);
    if (c.needs_tiny && !tiny) {
      ADD_FAILURE() << "google/bert_uncased_L-2_H-128_A-2 is not in the Hugging Face cache";
      continue;
    }
    const Result r = RunCli(args + c.args, "A cat sat. The cat ran.", c.environment);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err.empty() ? "" : "sorvanel-cli: " + c.err);
    if (c.code != 0) {
      EXPECT_EQ(r.out, "");
    } else if (c.needs_tiny) {
      EXPECT_EQ(r.out, RunCli(args + "--model " + tiny->string(), "A cat sat. The cat ran.").out);
    } else if (c.args.find("--fit off") == std::string::npos) {
      EXPECT_EQ(r.out, plain.out);
    }
  }
  // --stats names the reader that chose: the model as named, or the 3-gram fit alone.
  const struct {
    std::string args;
    std::string line;
  } stats[] = {
      {"--model none", "<stdin>: reader: 3-gram\n"},
      {"--fit on --model " + (tiny ? tiny->string() : ""),
       "<stdin>: reader: " + (tiny ? tiny->string() : "") + "\n"},
  };
  for (const auto& c : stats) {
    SCOPED_TRACE(c.args);
    if (!tiny) continue;
    const Result r = RunCli(args + "--stats " + c.args, "A cat sat.");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
  }
  // A folder whose files are there but damaged is refused with the folder's file named.
  const Result r = RunCli(args + "--model " + damaged, "A cat sat.");
  EXPECT_EQ(r.code, 14);
  EXPECT_NE(r.err.find("Cannot read the masked language model \"" + damaged), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
}

// Where the query weights of the first layer begin in the folder's model.safetensors.
size_t DataOffset(const std::filesystem::path& folder) {
  std::ifstream in(folder / "model.safetensors", std::ios::binary);
  uint64_t size = 0;
  in.read(reinterpret_cast<char*>(&size), 8);
  std::string header(size, '\0');
  in.read(header.data(), static_cast<std::streamsize>(size));
  const auto json = nlohmann::json::parse(header);
  return 8 + size +
         json["bert.encoder.layer.0.attention.self.query.weight"]["data_offsets"][0].get<size_t>();
}

// Broken copies of the tiny model, one fault each: named with --model, refused with the
// file at fault and exit code 14 before any output; as the default (SORVANEL_MODEL), one
// warning and the 3-gram fit's own output.
TEST(CliTest, ABrokenCopyOfAModelIsRefusedWhenNamedAndWarnedAboutAsTheDefault) {
  const std::optional<std::filesystem::path> tiny = TinyMaskedModel();
  ASSERT_TRUE(tiny) << "google/bert_uncased_L-2_H-128_A-2 is not in the Hugging Face cache";
  namespace fs = std::filesystem;
  const auto replace = [](const fs::path& file, const std::string& from, const std::string& to) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    std::ofstream(file, std::ios::trunc) << text;
  };
  const auto overwrite = [](const fs::path& file, size_t offset, const std::string& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  const struct {
    std::string name;
    std::function<void(const fs::path&)> damage;
    std::string file;    // the file named, "" for the folder
    std::string reason;  // after the file
  } cases[] = {
      {"truncated", [](const fs::path& d) { fs::resize_file(d / "model.safetensors", 1000000); },
       "model.safetensors", "the file ends too soon"},
      {"header_size", [&](const fs::path& d) { overwrite(d / "model.safetensors", 0, "\xff\xff\xff\xff"); },
       "model.safetensors", "its header is too large"},
      {"header_json", [&](const fs::path& d) { overwrite(d / "model.safetensors", 8, "garbage!"); },
       "model.safetensors", "its header is damaged"},
      {"nan",
       [&](const fs::path& d) {
         overwrite(d / "model.safetensors", DataOffset(d), std::string("\x00\x00\xc0\x7f", 4));
       },
       "model.safetensors",
       "the tensor bert.encoder.layer.0.attention.self.query.weight holds NaN or infinite values"},
      {"architecture",
       [&](const fs::path& d) { replace(d / "config.json", "\"bert\"", "\"gpt2\""); },
       "config.json", "not a BERT or DistilBERT masked language model"},
      {"config_of_another_layout",
       [&](const fs::path& d) { replace(d / "config.json", "\"bert\"", "\"distilbert\""); },
       "config.json", "config.json cannot be used (dim)"},
      {"shape",
       [&](const fs::path& d) {
         replace(d / "config.json", "\"hidden_size\": 128", "\"hidden_size\": 256");
       },
       "model.safetensors",
       "the tensor bert.embeddings.word_embeddings.weight has the wrong shape"},
      {"vocabulary_cut_short",
       [&](const fs::path& d) {
         // The vocabulary cut short: the ids of its pieces no longer fit the embeddings.
         std::ifstream in(d / "vocab.txt");
         std::string kept, line;
         for (int i = 0; i < 28996 && std::getline(in, line); ++i) kept += line + "\n";
         in.close();
         std::ofstream(d / "vocab.txt", std::ios::trunc) << kept;
       },
       "", "its vocabulary is damaged or does not fit the model: 28996 tokens for 30522 embeddings"},
  };
  const std::string args = "--thesaurus-dir " + kData + " --seed 4 ";
  const std::string input = "A cat sat. The cat ran.";
  const Result plain = RunCli(args + "--model none", input);
  ASSERT_EQ(plain.code, 0) << plain.err;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path folder = dir.path() / c.name;
    fs::create_directory(folder);
    for (const char* file : {"config.json", "vocab.txt", "model.safetensors"}) {
      fs::copy_file(fs::canonical(*tiny / file), folder / file);
    }
    c.damage(folder);
    const std::string named = (c.file.empty() ? folder : folder / c.file).string();
    const std::string message =
        "Cannot read the masked language model \"" + named + "\": " + c.reason;
    const Result refused = RunCli(args + "--model " + folder.string(), input);
    EXPECT_EQ(refused.code, 14);
    EXPECT_EQ(refused.err, "sorvanel-cli: " + message + "\n");
    EXPECT_EQ(refused.out, "");
    const Result warned = RunCli(args, input, "SORVANEL_MODEL=" + folder.string());
    EXPECT_EQ(warned.code, 0);
    EXPECT_EQ(warned.err, "sorvanel-cli: warning: " + message +
                              "; the context fit reads with its 3-gram model alone\n");
    EXPECT_EQ(warned.out, plain.out);
  }
}

// A folder with tokenizer.json in place of vocab.txt, written as the Hub's own BERT models
// have it (no model type), reads as the same folder with vocab.txt does.
TEST(CliTest, ATokenizerJsonServesWithoutVocabTxt) {
  const std::optional<std::filesystem::path> tiny = TinyMaskedModel();
  ASSERT_TRUE(tiny) << "google/bert_uncased_L-2_H-128_A-2 is not in the Hugging Face cache";
  namespace fs = std::filesystem;
  TempDir dir;
  for (const char* file : {"config.json", "model.safetensors"}) {
    fs::copy_file(fs::canonical(*tiny / file), dir.path() / file);
  }
  nlohmann::json vocab = nlohmann::json::object();
  std::ifstream lines(*tiny / "vocab.txt");
  int id = 0;
  for (std::string line; std::getline(lines, line);) vocab[line] = id++;
  const nlohmann::json tokenizer = {
      {"normalizer",
       {{"type", "BertNormalizer"}, {"clean_text", true}, {"handle_chinese_chars", true},
        {"strip_accents", nullptr}, {"lowercase", true}}},
      {"model",
       {{"unk_token", "[UNK]"}, {"continuing_subword_prefix", "##"},
        {"max_input_chars_per_word", 100}, {"vocab", vocab}}}};
  std::ofstream(dir.path() / "tokenizer.json") << tokenizer.dump();
  const std::string args = "--thesaurus-dir " + kData + " --seed 4 --stats --model ";
  const std::string input = "A cat sat on the big mat. The quick cat ran home.";
  const Result with_json = RunCli(args + dir.str(), input);
  ASSERT_EQ(with_json.code, 0) << with_json.err;
  EXPECT_NE(with_json.err.find("<stdin>: reader: " + dir.str()), std::string::npos)
      << with_json.err;
  EXPECT_EQ(with_json.out, RunCli(args + tiny->string(), input).out);
}

// A Hub model whose copy in the cache was damaged (its weights cut short): the message says
// to fetch it again, which replaces the copy; named with --model, the run stops with 14, as
// the default it warns and goes on.
TEST(CliTest, ADamagedCachedModelIsToBeFetchedAgain) {
  const std::optional<std::filesystem::path> tiny = TinyMaskedModel();
  ASSERT_TRUE(tiny) << "google/bert_uncased_L-2_H-128_A-2 is not in the Hugging Face cache";
  namespace fs = std::filesystem;
  TempDir cache;
  const std::string commit = "0123456789abcdef0123456789abcdef01234567";
  const fs::path repo = cache.path() / "models--acme--tiny";
  fs::create_directories(repo / "refs");
  fs::create_directories(repo / "snapshots" / commit);
  std::ofstream(repo / "refs" / "main") << commit;
  for (const char* file : {"config.json", "vocab.txt", "model.safetensors"}) {
    fs::copy_file(fs::canonical(*tiny / file), repo / "snapshots" / commit / file);
  }
  const fs::path weights = repo / "snapshots" / commit / "model.safetensors";
  fs::resize_file(weights, fs::file_size(weights) / 2);
  const std::string args = "--thesaurus-dir " + kData + " --seed 4 ";
  const std::string environment = "HF_HUB_CACHE=" + cache.str();
  const std::string reason = "Cannot read the masked language model \"" + weights.string() +
                             "\": the file ends too soon; its copy in the cache is damaged: "
                             "fetch it again with sorvanel-cli --fetch-model acme/tiny --verify";
  const Result named = RunCli(args + "--model acme/tiny", "A cat sat.", environment);
  EXPECT_EQ(named.code, 14);
  EXPECT_EQ(named.err, "sorvanel-cli: " + reason + "\n");
  const Result by_default =
      RunCli(args, "A cat sat.", environment + " SORVANEL_MODEL=acme/tiny");
  EXPECT_EQ(by_default.code, 0);
  EXPECT_EQ(by_default.err, "sorvanel-cli: warning: " + reason +
                                "; the context fit reads with its 3-gram model alone\n");
  const Result chinese = RunCli(args + "--model acme/tiny", "A cat sat.",
                                environment + " LANG=zh_CN.UTF-8");
  EXPECT_NE(chinese.err.find("文件不完整；其在缓存中的副本已损坏：请用 sorvanel-cli --fetch-model "
                             "acme/tiny --verify 重新下载"),
            std::string::npos)
      << chinese.err;
}

// Texts the reader cuts or cannot read, with the tiny model: sentences of 5 000 words (read in
// windows of 64 pieces), a line of emoji, Chinese, a text without a full stop.
// Each runs to the end with the reader; every byte the run does not replace is kept, so the
// text around the words is whole.
TEST(CliTest, TheReaderTakesLongSentencesEmojiChineseAndTextWithoutFullStops) {
  const std::optional<std::filesystem::path> tiny = TinyMaskedModel();
  ASSERT_TRUE(tiny) << "google/bert_uncased_L-2_H-128_A-2 is not in the Hugging Face cache";
  std::string long_sentence;
  for (int i = 0; i < 1000; ++i) long_sentence += "the quick cat saw a big house ";
  long_sentence += "and the small writer.\n";
  std::string no_stops;
  for (int i = 0; i < 3000; ++i) no_stops += i % 12 == 11 ? "big cat\n" : "the quick writer, ";
  std::string emoji;
  for (int i = 0; i < 2000; ++i) emoji += "\xF0\x9F\x98\x80\xF0\x9F\x90\x88 ";
  emoji += "a big cat \xF0\x9F\x90\x88\xE2\x80\x8D\xE2\xAC\x9B here.\n";
  std::string chinese;
  for (int i = 0; i < 1500; ++i) chinese += "\xE7\x8C\xAB\xE5\x9D\x90\xE7\x9D\x80";
  chinese += " the big cat \xE5\xA4\xA7\xE7\x8C\xAB.\n";
  const struct {
    std::string name;
    std::string text;
  } cases[] = {
      {"two 5 000-word sentences", long_sentence + long_sentence},
      {"emoji", emoji},
      {"Chinese", chinese},
      {"no full stop", no_stops},
      {"all of them on one line", long_sentence.substr(0, long_sentence.size() - 2) + " " + emoji},
  };
  const std::string args = "--thesaurus-dir " + kData + " --seed 2 --threads 2 --model " +
                           tiny->string() + " --color never --stats ";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = RunCli(args, c.text);
    ASSERT_EQ(r.code, 0) << r.err;
    // The statistics alone, and they name the model that read: no warning, no fallback.
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("<stdin>: reader: " + tiny->string() + "\n"), std::string::npos)
        << r.err;
    // The output less its replaced words is the input less its candidates.
    const std::regex words("\\b(quick|cat|big|house|small|writer|fast|rapid|swift|feline|large|"
                           "huge|home|dwelling|little|tiny|author|vast)\\b");
    EXPECT_TRUE(std::regex_replace(r.out, words, "_") == std::regex_replace(c.text, words, "_"));
  }
}

// Several inputs with the masked model are read two at a time (2 threads and more), one at a
// time on 1: every way writes the same bytes, says the same and ends with the same code, a
// file that cannot be read, standard input, spintax and versions among them.
TEST(CliTest, InputsReadTwoAtATimeAreWrittenAsOneAtATime) {
  const std::optional<std::filesystem::path> tiny = TinyMaskedModel();
  ASSERT_TRUE(tiny) << "google/bert_uncased_L-2_H-128_A-2 is not in the Hugging Face cache";
  TempDir dir;
  std::string article;
  for (int i = 0; i < 60; ++i) article += "The quick writer saw a big house. A small cat ran.\n";
  const std::string a = dir.Write("a.txt", article).string();
  const std::string b = dir.Write("b.txt", "The big cat.\nA quick small writer!\n").string();
  const std::string c = dir.Write("c.txt", article + "the house of the writer\n").string();
  const std::string missing = (dir.path() / "missing.txt").string();
  const std::string inputs = a + " " + b + " " + missing + " - " + c;
  const std::string common = "--thesaurus-dir " + kData + " --seed 4 --model " + tiny->string() +
                             " --color never --stats ";
  const std::string ways[] = {"", "--spintax ", "--variants 2 --output-dir "};
  for (const std::string& way : ways) {
    SCOPED_TRACE(way);
    std::optional<Result> one_at_a_time;
    std::string versions_of_one;
    for (const char* threads : {"1", "2", "8"}) {
      SCOPED_TRACE(threads);
      const std::string out_dir = (dir.path() / (std::string("v") + threads)).string();
      const std::string with_dir = way.ends_with("--output-dir ") ? way + out_dir + " " : way;
      const std::string these = way.starts_with("--variants") ? a + " " + b + " " + c : inputs;
      const Result r =
          RunCli(common + with_dir + "--threads " + threads + " " + these, "A big cat ran.\n");
      std::string versions;
      if (way.starts_with("--variants")) {
        for (const char* name : {"a.1.txt", "a.2.txt", "b.1.txt", "c.2.txt"}) {
          std::ifstream in(std::filesystem::path(out_dir) / name, std::ios::binary);
          versions += std::string(std::istreambuf_iterator<char>(in), {}) + "|";
        }
      }
      if (!one_at_a_time) {
        one_at_a_time = r;
        versions_of_one = versions;
        EXPECT_NE(r.err.find("reader: " + tiny->string()), std::string::npos) << r.err;
        continue;
      }
      EXPECT_EQ(r.code, one_at_a_time->code);
      EXPECT_EQ(r.out, one_at_a_time->out);
      EXPECT_EQ(r.err, one_at_a_time->err);
      EXPECT_EQ(versions, versions_of_one);
    }
  }
}

TEST(CliTest, ThreadsAreAWholeNumberFromOneToTheBound) {
  const struct {
    std::string value;
    int code;
  } cases[] = {{"1", 0},  {"2", 0},   {"08", 0},   {"1024", 0},        {"0", 2},
               {"-1", 2}, {"two", 2}, {"1.5", 2},  {"1025", 2},        {"100000", 2},
               {"", 2},   {"0x10", 2}, {"99999999999", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    for (const char* locale : {"", "LANG=zh_CN.UTF-8"}) {
      const Result r =
          RunCli("--thesaurus-dir " + kData + " --threads '" + c.value + "'", "cat", locale);
      EXPECT_EQ(r.code, c.code);
      if (c.code == 0) {
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_NE(r.err.find(*locale ? "\"" + c.value + "\" 不是 1 到 1024 之间的整数"
                                     : "\"" + c.value + "\" is not a whole number from 1 to 1024"),
                  std::string::npos)
            << r.err;
      }
    }
  }
  EXPECT_NE(RunCli("--help").out.find("Threads of the masked language model, 1 to 1024"),
            std::string::npos);
}

// --precision and $SORVANEL_PRECISION choose how the model's layers multiply: float and
// int8 both read (the same float run by either way of asking), and any other name is
// refused with exit code 2 in the messages' language.
TEST(CliTest, PrecisionIsFloatOrInt8ByOptionOrEnvironment) {
  const std::optional<std::filesystem::path> tiny = TinyMaskedModel();
  ASSERT_TRUE(tiny) << "google/bert_uncased_L-2_H-128_A-2 is not in the Hugging Face cache";
  const std::string common =
      "--thesaurus-dir " + kData + " --seed 3 --stats --model " + tiny->string() + " ";
  const std::string text = "The quick writer saw a big house. A small cat ran.\n";
  const Result by_option = RunCli(common + "--precision float", text);
  const Result by_environment = RunCli(common, text, "SORVANEL_PRECISION=float");
  const Result int8 = RunCli(common + "--precision int8", text, "SORVANEL_PRECISION=float");
  for (const Result* r : {&by_option, &by_environment, &int8}) {
    EXPECT_EQ(r->code, 0) << r->err;
    EXPECT_NE(r->err.find("reader: " + tiny->string()), std::string::npos) << r->err;
  }
  EXPECT_EQ(by_option.out, by_environment.out);
  EXPECT_EQ(by_option.err, by_environment.err);
  for (const char* value : {"double", "", "INT8"}) {
    SCOPED_TRACE(value);
    for (const char* locale : {"", "LANG=zh_CN.UTF-8"}) {
      const Result r = RunCli(common + "--precision '" + value + "'", text, locale);
      EXPECT_EQ(r.code, 2);
      EXPECT_NE(r.err.find(*locale ? "\"" + std::string(value) + "\" 既不是 float 也不是 int8"
                                   : "\"" + std::string(value) + "\" is neither float nor int8"),
                std::string::npos)
          << r.err;
    }
  }
}

// The peak resident memory (kB) of sorvanel-cli run with `args` on `input`, its output
// dropped.
long PeakMemoryOf(const std::vector<std::string>& args, const std::string& input) {
  std::vector<char*> argv = {const_cast<char*>("sorvanel-cli")};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(input.c_str(), O_RDONLY);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(in, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::setenv("SORVANEL_MODEL", "none", 1);
    ::execv(SORVANEL_CLI_PATH, argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  return usage.ru_maxrss;
}

// One sentence of some 500 pieces read on many threads costs about what it costs on one:
// the pass keeps scratch for the threads that work on it (one, for one sentence), not for
// every thread asked for (a square of scores each, 1 MB apiece here).
TEST(CliTest, MemoryFollowsTheThreadsThatWorkNotThoseAskedFor) {
  const std::optional<std::filesystem::path> tiny = TinyMaskedModel();
  ASSERT_TRUE(tiny) << "google/bert_uncased_L-2_H-128_A-2 is not in the Hugging Face cache";
  TempDir dir;
  std::string sentence;
  for (int i = 0; i < 50; ++i) sentence += "the quick cat saw a big house and the writer ";
  const std::string input = dir.Write("in.txt", sentence + "ran.\n").string();
  auto peak = [&](const char* threads) {
    return PeakMemoryOf({"--thesaurus-dir", kData, "--model", tiny->string(), "--threads",
                         threads},
                        input);
  };
  const long one = peak("1");
  const long many = peak("300");
  ASSERT_GT(one, 0);
  ASSERT_GT(many, 0);
  EXPECT_LT(many, one + 100 * 1024) << "1 thread: " << one << " kB, 300: " << many << " kB";
}

// The default model end to end, as a user runs it once it is fetched: the sample article is
// read by DistilBERT (the statistics say which reader chose), the run is repeatable, and it
// chooses otherwise than the 3-gram fit alone.
TEST(CliTest, TheDefaultModelReadsTheSampleArticle) {
  if (!HasDefaultThesauri()) GTEST_SKIP() << "built without the default thesauri";
  const std::string args = "--seed 5 --threads 2 --color never --stats " + kSampleArticle;
  const std::string model = "SORVANEL_MODEL=" + std::string(sorvanel::reader::kDefaultModel);
  const Result with_model = RunCli(args, "", model);
  ASSERT_EQ(with_model.code, 0) << with_model.err;
  const std::string reader_line =
      ": reader: " + std::string(sorvanel::reader::kDefaultModel) + "\n";
  EXPECT_NE(with_model.err.find(reader_line), std::string::npos) << with_model.err;
  EXPECT_EQ(with_model.err.find("warning"), std::string::npos) << with_model.err;
  const Result again = RunCli(args, "", model);
  EXPECT_EQ(again.out, with_model.out);
  const Result without = RunCli(args);
  ASSERT_EQ(without.code, 0) << without.err;
  EXPECT_NE(without.err.find(": reader: 3-gram\n"), std::string::npos) << without.err;
  EXPECT_NE(without.out, with_model.out);
}

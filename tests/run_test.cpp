// The Start command and the rewrite run through a recording host: checks, phases, scan,
// selection, substitution with its mends (whole words, case, no chains), output and marks.
#include "rewrite/run.h"

#include <chrono>
#include <map>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "fit/context_chooser.h"
#include "fit/language_model.h"
#include "rewrite/article.h"
#include "thesaurus/word_forms.h"
#include "rewrite/chooser.h"
#include "reader/sentence_reader.h"
#include "rewrite/random.h"
#include "rewrite/reading_stage.h"
#include "rewrite/scan.h"
#include "rewrite/spintax.h"
#include "support/recording_host.h"

namespace sorvanel {
namespace {

using testing::RecordingHost;
using testing::TempDir;
using Lines = std::vector<std::string>;

class RunTest : public ::testing::Test {
 protected:
  // Writes the Best thesaurus (colon format) from "name:value" pairs.
  void Thesaurus(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string bytes;
    for (const auto& [name, value] : entries) bytes += "\"" + name + "\":\"" + value + "\",\n";
    dir_.Write("tbs_best.txt", bytes);
  }

  StartResult Start(const std::string& input) {
    host_.input = input;
    return Button4Click(host_, env_);
  }

  TempDir dir_;
  ThesaurusState state_;
  FixedSeedSource seeds_{7};
  RunEnvironment env_{state_, dir_.str(), seeds_};
  RecordingHost host_;
};

TEST_F(RunTest, EmptyInputDoesNothing) {
  EXPECT_EQ(Start("").outcome, StartOutcome::kEmptyInput);
  EXPECT_TRUE(host_.statuses.empty());
  EXPECT_TRUE(host_.start_enabled.empty());
  EXPECT_EQ(host_.clears, 0);
}

TEST_F(RunTest, MissingThesaurusReportsAndEnablesStartAgain) {
  std::filesystem::create_directory(dir_.path() / "tbs_best.txt");  // a folder does not count
  EXPECT_EQ(Start("some text").outcome, StartOutcome::kMissingThesaurus);
  EXPECT_EQ(host_.statuses, (Lines{"字典不存在"}));
  EXPECT_EQ(host_.start_enabled, (std::vector<bool>{false, true}));
  EXPECT_EQ(host_.clears, 0);
  EXPECT_FALSE(host_.has_output);
}

// A text large enough that the run hands its input pages back while it writes the output
// (the text, the occurrences and the pending spans are each over 16 MiB), and writes the
// output in two halves on two threads: every byte of the output and every span is as for
// a small text.
TEST_F(RunTest, ALargeTextIsRewrittenWholeWhileItsPagesAreHandedBack) {
  Thesaurus({{"quick", "fast"}, {"fox", "vixen"}});
  const std::string line = "A quick fox, quick fox and the quick fox again.";
  std::string input;
  std::string expected;
  std::string expected_line = line;
  for (size_t at; (at = expected_line.find("quick")) != std::string::npos;) {
    expected_line.replace(at, 5, "fast");
  }
  for (size_t at = 0; (at = expected_line.find("fox", at)) != std::string::npos; at += 5) {
    expected_line.replace(at, 3, "vixen");
  }
  while (input.size() < (40u << 20)) {
    input += line + "\n";
    expected += expected_line + "\r\n";
  }
  ASSERT_EQ(Start(input).outcome, StartOutcome::kCompleted);
  EXPECT_TRUE(host_.output == expected) << "the output differs from the expected text";
  size_t marked = 0;
  for (const auto& group : host_.marks) {
    for (const Span& span : group) {
      const std::string_view text = std::string_view(host_.output).substr(span.start, span.length);
      EXPECT_TRUE(text == "fast" || text == "vixen") << span.start;
      ++marked;
    }
  }
  EXPECT_EQ(marked, input.size() / (line.size() + 1) * 6);
}

TEST_F(RunTest, FullRunReportsEveryPhaseAndMarksEveryReplacement) {
  Thesaurus({{"quick", "fast"}, {"dog", "hound"}, {"lazy", "idle"}});
  const StartResult result = Start("The quick fox\njumps over the lazy dog.\nquick!");
  ASSERT_EQ(result.outcome, StartOutcome::kCompleted);
  EXPECT_EQ(host_.output, "The fast fox\r\njumps over the idle hound.\r\nfast!\r\n");
  EXPECT_EQ(host_.Marked(), "The [fast] fox\njumps over the [idle] [hound].\n[fast]!\n");
  EXPECT_EQ(host_.statuses,
            (Lines{"Best词库共有1条", "Best词库共有2条", "Best词库共有3条",
                   "正在匹配词库,创建同义词列表...", "正在替换同义词...", "替换完毕!"}));
  // Load positions, then 0 before and after the scan, then one per candidate.
  EXPECT_EQ(host_.progress, (std::vector<int>{32, 65, 97, 0, 0, 0, 50, 100}));
  EXPECT_EQ(host_.pumps, 3 + 3 + 3);  // entries, candidates, marking steps
  EXPECT_EQ(host_.start_enabled, (std::vector<bool>{false, true}));
  EXPECT_EQ(host_.repaints, 1);
  EXPECT_EQ(host_.clears, 1);
  // One mark step per recorded replacement, in candidate order, spans in text order.
  ASSERT_EQ(host_.marks.size(), 3u);
  EXPECT_EQ(host_.marks[0], (std::vector<Span>{{4, 4}, {42, 4}}));
  EXPECT_EQ(result.stats.found_words, 3u);
  EXPECT_EQ(result.stats.candidates, 3u);
  EXPECT_EQ(result.stats.replacements, 4u);
  EXPECT_TRUE(state_.ThesaurusLoaded[2]);

  // A second run reads no file: no load statuses.
  host_ = RecordingHost{};
  std::filesystem::remove(dir_.path() / "tbs_best.txt");
  dir_.Write("tbs_best.txt", "");
  Start("lazy");
  EXPECT_EQ(host_.output, "idle\r\n");
  EXPECT_EQ(host_.statuses.front(), "正在匹配词库,创建同义词列表...");
}

TEST_F(RunTest, ReplacesWholeWordsInAnyCaseCarryingTheCaseOver) {
  Thesaurus({{"cat", "feline"}, {"big", "large"}, {"large", "huge"}, {"i", "me"}});
  Start(
      "cat Cat CAT cAt concatenate cat's cat2 _cat\xe2\x80\x94"
      "cat big, large. I");
  EXPECT_EQ(host_.Marked(),
            "[feline] [Feline] [FELINE] [feline] concatenate [feline]'s cat2 _cat\xe2\x80\x94"
            "[feline] [large], [huge]. [Me]\n");  // no chain: large where big stood
}

// "a" and "an" before a replaced word follow the replacement's first sound in their own
// case, with the fit off and on (a fit that keeps every alternative: one each here). A
// changed article is marked apart from its word; one that agrees is not marked; the blanks
// between stay unmarked. An article agrees across blanks, no-break spaces, one line break and
// opening quotes and brackets; a blank line ends the paragraph.
TEST_F(RunTest, AnArticleBeforeAReplacementAgreesWithIt) {
  Thesaurus({{"honest", "sincere"},
             {"big", "enormous"},
             {"useful", "effective"},
             {"genuine", "honest"},
             {"woman", "adult"},
             {"cat", "a"},
             {"hat", "MBA"},
             {"dog", "unit"}});
  const struct {
    std::string input;
    std::string marked;
    size_t articles;
  } cases[] = {
      {"She is an honest woman", "She is [a] [sincere] [adult]\n", 1},
      {"AN HONEST", "[A] [SINCERE]\n", 1},
      {"An honest man. A big one", "[A] [sincere] man. [An] [enormous] one\n", 2},
      {"a useful one, a genuine one", "[an] [effective] one, [an] [honest] one\n", 2},
      {"a  \tbig", "[an]  \t[enormous]\n", 1},
      {"an woman, a woman", "an [adult], [an] [adult]\n", 1},
      {"a\r\nbig", "[an]\n[enormous]\n", 1},
      {"a\nbig, a\rbig", "[an]\n[enormous], [an]\n[enormous]\n", 2},
      {"a\r\n\r\nbig, a\n \nbig", "a\n\n[enormous], a\n \n[enormous]\n", 0},
      {"an \"honest\" man, an 'honest'", "[a] \"[sincere]\" man, [a] '[sincere]'\n", 2},
      {"an (honest), a [big], a {big}", "[a] ([sincere]), [an] [[enormous]], [an] {[enormous]}\n",
       3},
      {"an \u201chonest\u201d, an \u2018honest\u2019", "[a] \u201c[sincere]\u201d, [a] \u2018[sincere]\u2019\n",
       2},
      {"an\u00a0honest, a \u00a0(\"big", "[a]\u00a0[sincere], [an] \u00a0(\"[enormous]\n", 2},
      {"a \r\n (big", "[an] \n ([enormous]\n", 1},
      {"a\"big\", a(big", "a\"[enormous]\", a([enormous]\n", 0},
      {"banana big, Anna big", "banana [enormous], Anna [enormous]\n", 0},
      {"an, big", "an, [enormous]\n", 0},
      {"vitamin A big. A big", "vitamin A [enormous]. [An] [enormous]\n", 1},
      {"A Big Day, A BIG DAY", "[An] [Enormous] Day, [AN] [ENORMOUS] DAY\n", 2},
      // A replaced article keeps its replacement; the article written is the thesaurus's.
      {"a cat hat", "[an] [a] [MBA]\n", 1},
      {"an dog", "[a] [unit]\n", 1},
      {"a  A", "a  A\n", 0},
  };
  std::unique_ptr<fit::LanguageModel> model;
  try {
    model = fit::LanguageModel::Read(std::string(fit::kDefaultModelPath));
  } catch (const fit::FitError&) {
  }
  fit::FitSettings keep_all;
  keep_all.min_chance = 0;
  keep_all.relative = 0;
  keep_all.max_drop = 1000;
  for (const bool with_fit : {false, true}) {
    if (with_fit && !model) continue;
    std::unique_ptr<fit::ContextChooser> fit;
    if (with_fit) fit = std::make_unique<fit::ContextChooser>(*model, seeds_, keep_all);
    env_.chooser = fit.get();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.input + (with_fit ? " (fit on)" : " (fit off)"));
      host_ = RecordingHost();
      const StartResult result = Start(c.input);
      EXPECT_EQ(host_.Marked(), c.marked);
      EXPECT_EQ(result.stats.articles, c.articles);
    }
  }
}

// With the switch on, the article goes with the one occurrence replaced.
TEST_F(RunTest, WithFirstOnlyTheArticleOfTheFirstOccurrenceAgrees) {
  Thesaurus({{"honest", "sincere"}});
  host_.first_only = true;
  Start("an honest man, an honest woman");
  EXPECT_EQ(host_.Marked(), "[a] [sincere] man, an honest woman\n");
}

// In spintax the article joins the group only where an option takes the other one; the
// first options give the input back; versions write the article each option takes.
TEST_F(RunTest, SpintaxGroupsTakeInTheArticleAnOptionNeeds) {
  Thesaurus({{"honest", "sincere|upright|open"}, {"big", "large|great"}});
  Spintax spintax;
  env_.spintax = &spintax;
  const std::string input = "An honest man, a big dog\r\nAN HONEST\r\n";
  Start(input);
  EXPECT_EQ(spintax.Text(),
            "{An honest|A sincere|An upright|An open} man, a {big|large|great} dog\n"
            "{AN HONEST|A SINCERE|AN UPRIGHT|AN OPEN}\n");
  EXPECT_EQ(spintax.TextOver("An honest man, a big dog\nAN HONEST"),
            "{An honest|A sincere|An upright|An open} man, a {big|large|great} dog\n"
            "{AN HONEST|A SINCERE|AN UPRIGHT|AN OPEN}");
  std::vector<uint32_t> picks;
  for (int v = 0; v < 20; ++v) {
    const std::string version = spintax.Version(seeds_, picks);
    EXPECT_TRUE(version.starts_with("A sincere man") || version.starts_with("An upright man") ||
                version.starts_with("An open man") || version.starts_with("An honest man"))
        << version;
    EXPECT_EQ(version.find("A upright"), std::string::npos) << version;
    EXPECT_EQ(version.find("AN SINCERE"), std::string::npos) << version;
  }
}

// An article across a quote or a line break joins its group with what stands between them:
// the spintax and the text over the source keep the source's own line break (CR LF, CR or
// LF), and the versions write the article each option takes.
TEST_F(RunTest, SpintaxGroupsTakeInAnArticleAcrossQuotesAndALineBreak) {
  Thesaurus({{"honest", "sincere|upright"}});
  Spintax spintax;
  env_.spintax = &spintax;
  Start("an \"honest\" man, an\r\nhonest one\r\n");
  EXPECT_EQ(spintax.Text(),
            "{an \"honest|a \"sincere|an \"upright}\" man, {an\nhonest|a\nsincere|an\nupright} one\n");
  const struct {
    std::string source;
    std::string spintax;
  } sources[] = {
      {"an \"honest\" man, an\r\nhonest one",
       "{an \"honest|a \"sincere|an \"upright}\" man, {an\r\nhonest|a\r\nsincere|an\r\nupright} one"},
      {"an \"honest\" man, an\rhonest one\r",
       "{an \"honest|a \"sincere|an \"upright}\" man, {an\rhonest|a\rsincere|an\rupright} one\r"},
      {"an \"honest\" man, an\nhonest one\n",
       "{an \"honest|a \"sincere|an \"upright}\" man, {an\nhonest|a\nsincere|an\nupright} one\n"},
  };
  for (const auto& c : sources) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(spintax.TextOver(c.source), c.spintax);
  }
  std::vector<uint32_t> picks;
  for (int v = 0; v < 10; ++v) {
    const std::string version = spintax.Version(seeds_, picks);
    EXPECT_EQ(version.find("a \"upright"), std::string::npos) << version;
    EXPECT_EQ(version.find("an \"sincere"), std::string::npos) << version;
    EXPECT_EQ(version.find("an\nsincere"), std::string::npos) << version;
    EXPECT_EQ(version.find("a\nupright"), std::string::npos) << version;
  }
}

// A version writes every option in the letter case the run gives it, for words with
// letters beyond ASCII and for options with them alike.
TEST_F(RunTest, VersionsCaseEveryOptionAsTheRunDoes) {
  Thesaurus({{"élan", "zest"}, {"cafe", "café"}});
  Spintax spintax;
  env_.spintax = &spintax;
  Start("Élan ÉLAN élan, Cafe CAFE\r\n");
  EXPECT_EQ(host_.Marked(), "[Zest] [ZEST] [zest], [Café] [CAFÉ]\n");
  std::vector<uint32_t> picks;
  EXPECT_EQ(spintax.Version(seeds_, picks), "Zest ZEST zest, Café CAFÉ\n");
}

// A dictionary given to the run decides where the spelling rule alone would not.
TEST_F(RunTest, ThePronunciationDictionaryDecidesWhereTheSpellingRuleErrs) {
  const Pronunciations dictionary =
      Pronunciations::ReadOrWarn(std::string(kDefaultPronunciationPath), {});
  if (!dictionary.has_dictionary()) GTEST_SKIP() << "no pronunciation dictionary installed";
  Thesaurus({{"job", "heiress"}});  // the rule's silent h: "heir" only
  env_.pronunciations = &dictionary;
  Start("a job");
  EXPECT_EQ(host_.Marked(), "[an] [heiress]\n");
}

TEST_F(RunTest, LatinLettersBelongToWordsAndOtherScriptsSplitThem) {
  // Design item 10: "résumé", "naïve", "café" are whole words, found in any case; CJK text
  // still separates words.
  Thesaurus({{"sum", "amount"},
             {"na", "x"},
             {"caf", "y"},
             {"quick", "fast"},
             {"résumé", "CV"},
             {"āb", "one"},
             {"ve", "z"}});
  Start("Her résumé, RÉSUMÉ and Résumé; naïve café sum\n我喜欢quick狐狸 Ġb āb");
  EXPECT_EQ(host_.Marked(),
            "Her [CV], [CV] and [CV]; naïve café [amount]\n我喜欢[fast]狐狸 Ġb [one]\n");
}

TEST_F(RunTest, LetterCaseCarriesOverLetterByLetterAndMayChangeTheLength) {
  Thesaurus({{"quick", "élan"}, {"second", "2nd"}, {"street", "straße"}, {"dotless", "ıi"}});
  Start("Quick QUICK quick Second STREET Street DOTLESS street");
  EXPECT_EQ(host_.Marked(), "[Élan] [ÉLAN] [élan] [2nd] [STRAẞE] [Straße] [II] [straße]\n");
  // Each span covers its own occurrence's bytes: "STRAẞE" is one byte longer, "II" two
  // bytes shorter than the replacement as the thesaurus has it.
  ASSERT_EQ(host_.marks.size(), 4u);
  EXPECT_EQ(host_.marks[2], (std::vector<Span>{{22, 8}, {31, 7}, {42, 7}}));
  EXPECT_EQ(host_.marks[3], (std::vector<Span>{{39, 2}}));
}

TEST_F(RunTest, WordsThatFoldAlikeWithOtherLengthsAreEachReplacedWhole) {
  // "straße", "STRASSE" and "STRAẞE" fold alike; the last is a byte longer, so it is a found
  // word of its own, on the same thesaurus line.
  Thesaurus({{"straße", "road"}, {"ſun", "star"}});
  const StartResult result = Start("Straße STRASSE STRAẞE strasse ſun SUN");
  EXPECT_EQ(host_.Marked(), "[Road] [ROAD] [ROAD] [road] [star] [STAR]\n");
  EXPECT_EQ(result.stats.found_words, 4u);
}

TEST_F(RunTest, FirstOccurrenceOnlyReplacesTheLeftmostInAnyCase) {
  Thesaurus({{"aa", "xx"}, {"bb", "yy"}});
  host_.first_only = true;
  Start("AA, bb, Aa, AA, BB");
  EXPECT_EQ(host_.Marked(), "[XX], [yy], Aa, AA, BB\n");
}

TEST_F(RunTest, AlternativesAreSplitOnBarsOnlyAndEmptyValuesKeepTheWord) {
  Thesaurus({{"one", "it's|it is"},
             {"two", "a||b|"},
             {"three", "|"},
             {"four", ""},
             {"five", "big | large"}});
  for (int seed = 0; seed < 20; ++seed) {
    SCOPED_TRACE(seed);
    FixedSeedSource seeds(static_cast<uint64_t>(seed));
    RunEnvironment env{state_, dir_.str(), seeds};
    host_ = RecordingHost{};
    host_.input = "one two three four five";
    ASSERT_EQ(Button4Click(host_, env).outcome, StartOutcome::kCompleted);
    const std::string out = host_.Marked();
    EXPECT_TRUE(out.starts_with("[it's] ") || out.starts_with("[it is] ")) << out;
    EXPECT_TRUE(out.find(" [a] ") != std::string::npos || out.find(" [b] ") != std::string::npos)
        << out;
    EXPECT_NE(out.find(" three four "), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("[big ]\n") || out.ends_with("[ large]\n")) << out;
    EXPECT_EQ(host_.marks.size(), 3u);  // nothing recorded for "three" and "four"
  }
}

TEST_F(RunTest, ExclusionsCompareWholeLinesIgnoringCase) {
  Thesaurus({{"word", "term"}, {"the", "a"}, {"big", "large"}});
  host_.exclusions = {"word ", "THE", " big"};
  Start("the word big");
  EXPECT_EQ(host_.Marked(), "the [term] [large]\n");
}

// A protected word also protects the forms the thesaurus folder's forms file gives for it, in
// any letter case; a line "=word" protects that one form only. A protected form protects
// no other form.
TEST_F(RunTest, AProtectedWordProtectsItsFormsUnlessMarkedAsASingleForm) {
  Thesaurus({{"adult", "grownup"},
             {"adults", "grownups"},
             {"child", "kid"},
             {"children", "kids"},
             {"went", "left"},
             {"goes", "leaves"}});
  dir_.Write(std::string(kFormsFileName),
             "adult\tadults/p\nchild\tchildren/p\ngo\tgoes/ps going/g gone/n went/t\n");
  const std::string input = "Adults, an adult; children, a child; he went, she goes";
  const struct {
    Lines exclusions;
    std::string marked;
  } cases[] = {
      {{"adult"}, "Adults, an adult; [kids], a [kid]; he [left], she [leaves]\n"},
      {{"ADULT", "Go"}, "Adults, an adult; [kids], a [kid]; he went, she goes\n"},
      {{"=adult"}, "[Grownups], an adult; [kids], a [kid]; he [left], she [leaves]\n"},
      {{"adults", "=CHILD"}, "Adults, [a] [grownup]; [kids], a child; he [left], she [leaves]\n"},
      {{"went"}, "[Grownups], [a] [grownup]; [kids], a [kid]; he went, she [leaves]\n"},
      {{"=go"}, "[Grownups], [a] [grownup]; [kids], a [kid]; he [left], she [leaves]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exclusions.front());
    host_ = RecordingHost();
    host_.exclusions = c.exclusions;
    Start(input);
    EXPECT_EQ(host_.Marked(), c.marked);
  }
}

// A lone "a" before a verb's third-person or past form that is nothing else (the forms file
// says so) is a label, not an article: it stays, in the output and in the spintax. Before
// any other word, and "an" always, it agrees.
TEST_F(RunTest, ALoneABeforeAVerbFormIsALabel) {
  Thesaurus({{"happens", "occurs"}, {"wins", "earns"}, {"took", "accepted"}, {"big", "enormous"},
             {"means", "instrument"}});
  dir_.Write(std::string(kFormsFileName),
             "happen\thappened/d happens/s\nwin\twins/ps won/dl\ntake\ttook/t\n"
             "mean\tmeans/psl\n");
  const struct {
    std::string input;
    std::string marked;
  } cases[] = {
      {"In case a happens, team A wins; b took a big one", "In case a [occurs], team A [earns]; b [accepted] [an] [enormous] one\n"},
      {"a took it, A\ntook it", "a [accepted] it, A\n[accepted] it\n"},
      {"a means to an end", "[an] [instrument] to an end\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    host_ = RecordingHost();
    Start(c.input);
    EXPECT_EQ(host_.Marked(), c.marked);
  }
  Spintax spintax;
  env_.spintax = &spintax;
  host_ = RecordingHost();
  Start("if a happens");
  EXPECT_EQ(spintax.Text(), "if a {happens|occurs}\n");
}

TEST_F(RunTest, SwitchAndExclusionsAreReadAfreshForEveryCandidate) {
  Thesaurus({{"aa", "xx"}, {"bb", "yy"}, {"cc", "zz"}});
  host_.on_pump = [&](int pump) {
    if (pump == 3 + 1) {  // the second candidate's pump: from now on, first only
      host_.first_only = true;
      host_.exclusions = {"cc"};
    }
  };
  Start("aa bb cc aa bb cc");
  EXPECT_EQ(host_.Marked(), "[xx] [yy] cc [xx] bb cc\n");
  EXPECT_EQ(host_.exclusion_reads, 3);
  EXPECT_EQ(host_.switch_reads, 2);  // not read for the excluded candidate
}

TEST_F(RunTest, ShareChoosesNTimesPercentRoundedDownWithoutRepeats) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::string text;
  for (char c = 'a'; c < 'a' + 10; ++c) {
    entries.push_back({std::string(3, c), "x"});
    text += std::string(3, c) + " ";
  }
  Thesaurus(entries);
  const size_t expected[] = {2, 4, 6, 8, 10};
  for (int share = 0; share < 5; ++share) {
    SCOPED_TRACE(share);
    host_ = RecordingHost{};
    host_.share = share;
    const StartResult result = Start(text);
    EXPECT_EQ(result.stats.found_words, 10u);
    EXPECT_EQ(result.stats.candidates, expected[share]);
    EXPECT_EQ(result.stats.replacements, expected[share]);  // each candidate once: no repeats
  }
  const struct {
    size_t n;
    size_t targets[5];
  } table[] = {{0, {0, 0, 0, 0, 0}},
               {1, {0, 0, 0, 0, 1}},
               {4, {0, 1, 2, 3, 4}},
               {9, {1, 3, 5, 7, 9}},
               {10, {2, 4, 6, 8, 10}}};
  for (const auto& row : table) {
    for (int share = 0; share < 5; ++share)
      EXPECT_EQ(ShareTarget(share, row.n), row.targets[share]);
  }
  EXPECT_EQ(ShareTarget(5, 10), 0u);
}

TEST_F(RunTest, ProgressPerCandidate) {
  Thesaurus({{"aa", "x"}, {"bb", "y"}, {"cc", "z"}, {"dd", "w"}});
  Start("aa bb cc dd");
  EXPECT_EQ(std::vector<int>(host_.progress.end() - 4, host_.progress.end()),
            (std::vector<int>{0, 33, 66, 100}));
  host_ = RecordingHost{};
  Start("cc");
  EXPECT_EQ(host_.progress.back(), 100);  // one candidate
}

TEST_F(RunTest, NoWordFoundWritesTheTextUnchanged) {
  Thesaurus({{"quick", "fast"}});
  using namespace std::string_literals;
  Start("  \t\n\nR2D2 foo_bar 42nd quick1\n\xff\xfe\x00z"s);  // a zero byte loses nothing
  EXPECT_EQ(host_.output, "  \t\r\n\r\nR2D2 foo_bar 42nd quick1\r\n\xff\xfe\x00z\r\n"s);
  EXPECT_TRUE(host_.marks.empty());
  EXPECT_EQ(host_.statuses.back(), "替换完毕!");
}

TEST_F(RunTest, ScanOfALargeTextReportsProgressPumpsAndCanBeCancelled) {
  Thesaurus({{"aa", "x"}, {"bb", "y"}});
  std::string text;
  while (text.size() < (3 << 20) + 1000) text += "aa bb cc\n";  // 9 bytes, 10 in CR LF form
  const StartResult result = Start(text);
  ASSERT_EQ(result.outcome, StartOutcome::kCompleted);
  // Four slices of 1 MiB or a little more: a pump after each of the first three.
  EXPECT_EQ(host_.pumps, 2 + 3 + 2 + 2);  // entries, scan slices, candidates, marking steps
  const std::vector<int> scan(host_.progress.begin() + 3, host_.progress.begin() + 6);
  EXPECT_EQ(host_.progress[2], 0);
  EXPECT_TRUE(std::is_sorted(scan.begin(), scan.end()));
  EXPECT_GT(scan.front(), 0);
  EXPECT_LT(scan.back(), 100);
  EXPECT_EQ(host_.progress[6], 0);
  EXPECT_EQ(result.stats.replacements, 2 * (text.size() / 9));

  host_ = RecordingHost{};
  host_.cancel_at_pump = 0;  // the first scan pump: the thesaurus is loaded already
  EXPECT_EQ(Start(text).outcome, StartOutcome::kCancelled);
  EXPECT_EQ(host_.pumps, 1);
  EXPECT_FALSE(host_.has_output);
  EXPECT_EQ(host_.start_enabled.back(), true);
}

// A host whose text cannot change hands it over before the load, and the run scans it on a
// second thread meanwhile: every output byte, mark, report and figure is as on one thread,
// whether the load or the scan ends first (a small thesaurus with a large text of several
// slices, a large thesaurus with a small text), with names kept or not, Latin letters
// beyond ASCII, and words the thesaurus lacks.
TEST_F(RunTest, ScanWhileTheThesaurusLoadsGivesTheSameRun) {
  struct Case {
    const char* name;
    size_t entries;
    size_t text_bytes;
    bool keep_names;
  };
  const Case cases[] = {
      {"large text", 3, (3 << 20) + 500, false},
      {"large text, names kept", 3, (3 << 20) + 500, true},
      {"large thesaurus", 60000, (1 << 20) - 1000, false},  // one slice, several chunks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes =
        "\"quick\":\"fast|swift\",\n\"\xC3\xA9t\xC3\xA9\":\"summer\",\n\"fox\":\"vixen\",\n";
    for (size_t i = 3; i < c.entries; ++i) bytes += "\"w" + std::to_string(i) + "x\":\"y\",\n";
    std::filesystem::remove(dir_.path() / "tbs_best.txt");
    dir_.Write("tbs_best.txt", bytes);
    std::string text;
    while (text.size() < c.text_bytes)
      text += "Quick grey fox, \xC3\x89T\xC3\x89 and the quick Fox ran.\n";
    auto run = [&](bool fixed, int load_ms) {
      ThesaurusState state;
      FixedSeedSource seeds(7);
      RunEnvironment env{state, dir_.str(), seeds};
      env.keep_names = c.keep_names;
      RecordingHost host;
      host.input = text;
      host.share = 2;  // 60%: the draw order counts too
      host.text_fixed = fixed;
      // A slower load, so that the store comes before, during or after the scan.
      host.on_pump = [load_ms](int pump) {
        if (pump == 0) std::this_thread::sleep_for(std::chrono::milliseconds(load_ms));
      };
      const StartResult result = Button4Click(host, env);
      EXPECT_EQ(result.outcome, StartOutcome::kCompleted);
      return std::make_tuple(host.output, host.marks, host.statuses, host.progress, host.pumps,
                             result.stats.found_words, result.stats.replacements);
    };
    const auto one_thread = run(false, 0);
    EXPECT_GT(std::get<6>(one_thread), 0u);
    for (const int load_ms : {0, 8, 20}) EXPECT_EQ(run(true, load_ms), one_thread) << load_ms;
  }
}

// A load that is cancelled or fails while the text is being scanned on its thread ends the
// run as on one thread; the next run loads and scans again.
TEST_F(RunTest, ScanWhileTheThesaurusLoadsEndsWithACancelledOrFailedLoad) {
  Thesaurus({{"aa", "x"}, {"bb", "y"}});
  std::string text;
  while (text.size() < (2 << 20)) text += "aa bb cc\n";
  host_.text_fixed = true;
  host_.cancel_at_pump = 0;  // the first entry
  EXPECT_EQ(Start(text).outcome, StartOutcome::kCancelled);
  EXPECT_FALSE(host_.has_output);
  EXPECT_FALSE(state_.ThesaurusLoaded[2]);

  host_ = RecordingHost{};
  host_.text_fixed = true;
  host_.on_thesaurus_choice = [&](int read) {
    if (read == 1) std::filesystem::remove(dir_.path() / "tbs_best.txt");
  };
  EXPECT_THROW(Start(text), EngineError);
  EXPECT_EQ(host_.start_enabled, (std::vector<bool>{false, true}));

  Thesaurus({{"aa", "x"}, {"bb", "y"}});
  host_ = RecordingHost{};
  host_.text_fixed = true;
  const StartResult result = Start(text);
  ASSERT_EQ(result.outcome, StartOutcome::kCompleted);
  EXPECT_EQ(result.stats.replacements, 2 * (text.size() / 9));
}

// A host that has no use for the spans gets the same output and pumps, and no mark_spans.
TEST_F(RunTest, AHostWithoutUseForSpansGetsTheSameOutputWithoutMarks) {
  Thesaurus({{"quick", "fast"}, {"dog", "hound"}, {"lazy", "idle"}});
  const std::string text = "The quick fox\njumps over the lazy dog.\nquick!";
  const size_t replaced = Start(text).stats.replacements;
  const RecordingHost marked = host_;
  host_ = RecordingHost{};
  host_.spans_wanted = false;
  EXPECT_EQ(Start(text).stats.replacements, replaced);
  EXPECT_EQ(host_.output, marked.output);
  EXPECT_EQ(host_.pumps, marked.pumps - 3);  // the load's entries: loaded already
  EXPECT_TRUE(host_.marks.empty());
  EXPECT_EQ(host_.statuses.back(), "替换完毕!");
}

TEST_F(RunTest, CancelAtAPumpEndsTheRunWithoutOutput) {
  Thesaurus({{"aa", "x"}, {"bb", "y"}});
  host_.cancel_at_pump = 2;  // the first candidate's pump, after two entries
  EXPECT_EQ(Start("aa bb").outcome, StartOutcome::kCancelled);
  EXPECT_FALSE(host_.has_output);
  EXPECT_EQ(host_.start_enabled.back(), true);
}

TEST_F(RunTest, LoadErrorEndsTheRunAndEnablesStartAgain) {
  Thesaurus({{"aa", "x"}});
  // The file goes away between the Start command's check and the run's load.
  host_.on_thesaurus_choice = [&](int read) {
    if (read == 1) std::filesystem::remove(dir_.path() / "tbs_best.txt");
  };
  host_.input = "aa";
  EXPECT_THROW(
      {
        try {
          Button4Click(host_, env_);
        } catch (const EngineError& e) {
          EXPECT_EQ(std::string(e.what()), "Cannot open file \"" +
                                               (dir_.path() / "tbs_best.txt").string() +
                                               "\". No such file or directory");
          throw;
        }
      },
      EngineError);
  EXPECT_EQ(host_.start_enabled, (std::vector<bool>{false, true}));
  EXPECT_FALSE(state_.ThesaurusLoaded[2]);
}

// A chooser that measures chance: each occurrence's chance is set by the word as the text
// writes it ("AA" and "aa" apart); a word it has no chance for stays. Among several
// alternatives it draws one from the seeds, as the fit does.
class ScriptedChooser : public AlternativeChooser {
 public:
  ScriptedChooser(SeedSource& seeds, std::map<std::string, float> chances, bool measures = true)
      : seeds_(seeds), chances_(std::move(chances)), measures_(measures) {}

  void BeginWord(std::string_view, std::string_view, std::span<const std::string_view> items,
                 const ThesaurusStore&) override {
    alternatives_ = static_cast<uint32_t>(items.size());
  }
  uint32_t Choose(std::string_view text, size_t start, size_t length) override {
    const auto it = chances_.find(std::string(text.substr(start, length)));
    last_chance_ = it == chances_.end() ? 0 : it->second;
    if (it == chances_.end()) return kKeep;
    last_ = alternatives_ > 1 ? RandomDraw(seeds_, alternatives_) : 0;
    return last_;
  }
  void LastDraw(std::vector<WeightedAlternative>& out) const override {
    out.assign(1, WeightedAlternative{last_, 1});
  }
  bool MeasuresChance() const override { return measures_; }
  float LastChance() const override { return last_chance_; }

 private:
  SeedSource& seeds_;
  std::map<std::string, float> chances_;
  bool measures_;
  uint32_t alternatives_ = 0;
  uint32_t last_ = 0;
  float last_chance_ = 0;
};

TEST_F(RunTest, WithChancesTheShareKeepsTheLikeliestOccurrencesOfThoseReplacedAtFull) {
  Thesaurus({{"aa", "x"}, {"bb", "y"}, {"cc", "z"}, {"dd", "w"}, {"ee", "v"}, {"ff", "u"}});
  // Replaced at 100%: seven occurrences ("ff" stays); "dd" and "ee" tie, "dd" earlier.
  ScriptedChooser chooser(seeds_, {{"aa", 0.9f},
                                   {"bb", 0.3f},
                                   {"cc", 0.7f},
                                   {"dd", 0.5f},
                                   {"ee", 0.5f},
                                   {"AA", 0.2f},
                                   {"BB", 0.8f}});
  env_.chooser = &chooser;
  const std::string text = "aa bb cc dd ee ff AA BB";
  const struct {
    int share;
    const char* marked;
    size_t marks;  // replaced words, one marking step each
    double mean;
  } table[] = {
      {0, "[x] bb cc dd ee ff AA BB\n", 1, 0.9},               // 7 * 20% = 1.4: one
      {1, "[x] bb cc dd ee ff AA [Y]\n", 2, (0.9 + 0.8) / 2},  // 2.8: two
      {2, "[x] bb [z] [w] ee ff AA [Y]\n", 4, (0.9 + 0.8 + 0.7 + 0.5) / 4},
      {3, "[x] bb [z] [w] [v] ff AA [Y]\n", 5, (0.9 + 0.8 + 0.7 + 0.5 + 0.5) / 5},
      {4, "[x] [y] [z] [w] [v] ff [X] [Y]\n", 5, (0.9 + 0.3 + 0.7 + 0.5 + 0.5 + 0.2 + 0.8) / 7},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.share);
    host_ = RecordingHost{};
    host_.share = row.share;
    const StartResult result = Start(text);
    EXPECT_EQ(host_.Marked(), row.marked);
    EXPECT_EQ(host_.marks.size(), row.marks);
    EXPECT_EQ(result.stats.candidates, 6u);  // every found word is tried
    EXPECT_EQ(result.stats.unfitted, 1u);
    EXPECT_NEAR(result.stats.mean_chance, row.mean, 1e-6);
  }
}

TEST_F(RunTest, WithChancesFirstOnlyAndProtectedWordsHoldUnderTheShare) {
  Thesaurus({{"aa", "x"}, {"bb", "y"}, {"cc", "z"}, {"dd", "w"}});
  // "AA" would be the surest, but with the switch only the first "aa" is a candidate;
  // "cc" is protected. Candidates at 100%: aa 0.2, bb 0.6, dd 0.4; 40% keeps one.
  ScriptedChooser chooser(seeds_,
                          {{"aa", 0.2f}, {"AA", 0.95f}, {"bb", 0.6f}, {"cc", 0.99f}, {"dd", 0.4f}});
  env_.chooser = &chooser;
  host_.first_only = true;
  host_.exclusions = {"CC"};
  host_.share = 1;
  Start("aa bb AA cc dd bb");
  EXPECT_EQ(host_.Marked(), "aa [y] AA cc dd bb\n");
  host_ = RecordingHost{};
  host_.first_only = true;
  host_.exclusions = {"CC"};
  host_.share = 3;  // 3 * 80% = 2.4: two
  Start("aa bb AA cc dd bb");
  EXPECT_EQ(host_.Marked(), "aa [y] AA cc [w] bb\n");
}

TEST_F(RunTest, WithChancesTheFullShareIsThePlainRunAndLowerSharesKeepItsAnswers) {
  // Several alternatives each, drawn from the seeds: a share that drew its words from the
  // same seeds would change the answers.
  Thesaurus({{"aa", "p|q|r|s"}, {"bb", "t|u|v|w"}, {"cc", "j|k|l|m"}, {"dd", "e|f|g|h"}});
  const std::map<std::string, float> chances = {
      {"aa", 0.9f}, {"bb", 0.4f}, {"cc", 0.6f}, {"dd", 0.1f}};
  const std::string text = "aa bb cc dd aa bb cc dd aa bb cc dd aa bb cc dd";
  auto run = [&](int share, bool measures) {
    FixedSeedSource seeds(3);
    ScriptedChooser chooser(seeds, chances, measures);
    RunEnvironment env{state_, dir_.str(), seeds, &chooser};
    host_ = RecordingHost{};
    host_.share = share;
    host_.input = text;
    Button4Click(host_, env);
    return host_;
  };
  const RecordingHost plain = run(4, /*measures=*/false);
  const RecordingHost full = run(4, /*measures=*/true);
  EXPECT_EQ(full.output, plain.output);
  EXPECT_EQ(full.marks, plain.marks);
  // At 40%, six of the sixteen: the four "aa" and the first two "cc", as the full run
  // replaced them.
  const RecordingHost part = run(1, /*measures=*/true);
  std::vector<std::string> full_words;
  std::vector<std::string> part_words;
  std::istringstream full_in(full.output);
  std::istringstream part_in(part.output);
  for (std::string w; full_in >> w;) full_words.push_back(w);
  for (std::string w; part_in >> w;) part_words.push_back(w);
  ASSERT_EQ(part_words.size(), 16u);
  const std::vector<std::string> original = {"aa", "bb", "cc", "dd"};
  size_t kept = 0;
  for (size_t i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    const bool expected = i % 4 == 0 || i == 2 || i == 6;
    EXPECT_EQ(part_words[i], expected ? full_words[i] : original[i % 4]);
    kept += part_words[i] != original[i % 4];
  }
  EXPECT_EQ(kept, 6u);
}

// A reading stage that records what the run asked it to read, and a chooser that uses
// readings and records when it was given them.
class RecordingStage : public ReadingStage {
 public:
  const reader::Readings* Read(RunHost&, std::string_view text, std::span<const WordToRead> words,
                               std::span<const OccurrenceToRead> occurrences) override {
    ++calls;
    std::string asked;
    for (const OccurrenceToRead& o : occurrences) {
      const WordToRead& w = words[o.word];
      asked += std::string(text.substr(o.start, o.length)) + "@" + std::to_string(o.start) + "=" +
               std::string(w.word) + ":";
      for (const std::string_view a : w.alternatives) asked += std::string(a) + ",";
      asked += " ";
    }
    this->asked.push_back(asked);
    return cancel ? nullptr : &readings;
  }
  reader::Readings readings;
  std::vector<std::string> asked;
  int calls = 0;
  bool cancel = false;
};

class ReadingChooser : public ScriptedChooser {
 public:
  using ScriptedChooser::ScriptedChooser;
  bool UsesReadings() const override { return uses; }
  void UseReadings(const reader::Readings* r) override { events.push_back(r ? "readings" : "none"); }
  void BeginWord(std::string_view word, std::string_view value,
                 std::span<const std::string_view> items, const ThesaurusStore& store) override {
    events.push_back("begin " + std::string(word));
    ScriptedChooser::BeginWord(word, value, items, store);
  }
  bool uses = true;
  std::vector<std::string> events;
};

TEST_F(RunTest, TheReadingStageReadsTheCandidatesBeforeTheFirstChoice) {
  Thesaurus({{"aa", "x|y"}, {"bb", "z"}, {"cc", ""}});
  const std::string text = "aa bb cc dd AA.";
  const std::map<std::string, float> chances = {{"aa", 0.9f}, {"bb", 0.4f}, {"AA", 0.5f}};
  struct Case {
    const char* name;
    bool uses;
    bool with_stage;
    bool cancel;
    std::vector<std::string> events;
    int calls;
  };
  const Case cases[] = {
      {"read", true, true, false, {"none", "readings", "begin aa", "begin bb"}, 1},
      {"cancelled", true, true, true, {"none"}, 1},
      {"no stage", true, false, false, {"none", "begin aa", "begin bb"}, 0},
      {"chooser without use for it", false, true, false, {"begin aa", "begin bb"}, 0},
  };
  FixedSeedSource plain_seeds(5);
  ScriptedChooser plain(plain_seeds, chances);
  RunEnvironment plain_env{state_, dir_.str(), plain_seeds, &plain};
  host_.input = text;
  Button4Click(host_, plain_env);
  const RecordingHost without = host_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixedSeedSource seeds(5);
    ReadingChooser chooser(seeds, chances);
    chooser.uses = c.uses;
    RecordingStage stage;
    stage.cancel = c.cancel;
    RunEnvironment env{state_, dir_.str(), seeds, &chooser};
    if (c.with_stage) env.reader = &stage;
    host_ = RecordingHost{};
    host_.input = text;
    const StartResult result = Button4Click(host_, env);
    EXPECT_EQ(chooser.events, c.events);
    EXPECT_EQ(stage.calls, c.calls);
    if (c.cancel) {
      EXPECT_EQ(result.outcome, StartOutcome::kCancelled);
      EXPECT_FALSE(host_.has_output);
      continue;
    }
    if (c.calls > 0) {
      // Every occurrence of every candidate; "cc" has no alternative.
      EXPECT_EQ(stage.asked, (Lines{"aa@0=aa:x,y, bb@3=bb:z, AA@12=aa:x,y, "}));
    }
    // The readings change nothing the run does itself.
    EXPECT_EQ(host_.output, without.output);
    EXPECT_EQ(host_.marks, without.marks);
  }
}

TEST(RandomTest, LinearCongruentialStep) {
  uint32_t seed = 0;
  EXPECT_EQ(DrawFromSeed(seed, 10), 0u);
  EXPECT_EQ(seed, 1u);
  seed = 0x80000000u;
  EXPECT_EQ(DrawFromSeed(seed, 2), 1u);
  EXPECT_EQ(seed, 0x80000001u);
  seed = 1;
  EXPECT_EQ(DrawFromSeed(seed, 1000), static_cast<uint32_t>((134775814ULL * 1000) >> 32));
  FixedSeedSource a(42), b(42);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.NextSeed(), b.NextSeed());
}

TEST(ScanTest, WordsAreLetterRunsBetweenNonWordCharacters) {
  std::vector<std::string> words;
  const std::string text = "Don't e-mail R2D2 or foo_bar 42nd\xe4\xbd\xa0hello\x80x";
  ForEachWord(text, [&](size_t s, size_t n) { words.push_back(text.substr(s, n)); });
  EXPECT_EQ(words, (std::vector<std::string>{"Don", "t", "e", "mail", "or", "hello", "x"}));
}

TEST(ScanTest, LatinLettersOfUtf8AreWordCharactersAndAnyBytesScan) {
  const auto words_of = [](const std::string& text) {
    std::vector<std::string> words;
    ForEachWord(text, [&](size_t s, size_t n) { words.push_back(text.substr(s, n)); });
    return words;
  };
  using W = std::vector<std::string>;
  EXPECT_EQ(words_of("Her résumé, naïve café"), (W{"Her", "résumé", "naïve", "café"}));
  EXPECT_EQ(words_of("Ærøskøbing Łódź ǅemal ạbc ªº"),
            (W{"Ærøskøbing", "Łódź", "ǅemal", "ạbc", "ªº"}));
  EXPECT_EQ(words_of("我喜欢quick狐狸"), (W{"quick"}));
  // Not letters of those blocks: × ÷ « µ, IPA (U+0250), Greek; a combining mark is part of
  // the word before it.
  EXPECT_EQ(words_of("a×b÷c«d»eµf ɐg αh e\xcc\x81i"),
            (W{"a", "b", "c", "d", "e", "f", "g", "h", "e\xcc\x81i"}));
  // A letter next to a digit is no word, as in ASCII; invalid or cut UTF-8 splits words.
  EXPECT_EQ(words_of("é2 x\xc3 y\xc3\xc3\xa9z \xc0\xa9w \xe1\xb8 \xe1\xbc\x80v \xc3"),
            (W{"x", "y", "\xc3\xa9z", "w", "v"}));
}

// The scan classifies 64 ASCII bytes at once and other stretches byte by byte: both ways
// find the same words, whatever the bytes and wherever words meet the 64-byte blocks
// (words longer than a block, runs with digits across blocks, Latin letters, CJK, invalid
// and cut UTF-8 next to ASCII stretches).
TEST(ScanTest, BlockScanAgreesWithByteByByteScan) {
  const std::vector<std::string> pieces = {
      "a", "Quick", "fox", " ", ", ", "\n", "\r\n", "2", "_", "x9", "\xc3\xa9", "\xc3",
      "\xe1\xba\x9e", "\xe1\xb8", "\xe4\xb8\xad", "\x80", "-", std::string(63, 'w'),
      std::string(64, 'Z'), std::string(130, 'q'), std::string(70, ' ')};
  std::mt19937 rng(11);
  using Word = std::tuple<size_t, size_t, bool>;
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const size_t count = rng() % 60;
    const bool ascii_only = round % 2 == 0;
    for (size_t k = 0; k < count; ++k) {
      const std::string& piece = pieces[rng() % pieces.size()];
      if (ascii_only && static_cast<unsigned char>(piece[0]) >= 0x80) continue;
      text += piece;
    }
    std::vector<Word> blocks, bytes;
    ForEachWord(text, [&](size_t s, size_t n, bool a) { blocks.emplace_back(s, n, a); });
    ForEachWordByteByByte(text, [&](size_t s, size_t n, bool a) { bytes.emplace_back(s, n, a); });
    ASSERT_EQ(blocks, bytes) << "round " << round;
  }
}

TEST(TextToolsTest, MatchCaseAndCharCount) {
  const struct {
    std::string_view original, replacement, expected;
  } cases[] = {{"quick", "fast", "fast"},
               {"Quick", "fast", "Fast"},
               {"QUICK", "fast", "FAST"},
               {"qUiCk", "fast", "fast"},
               {"QuicK", "fast", "fast"},
               {"I", "me", "Me"},
               {"Big", "at once", "At once"},
               {"BIG", "at once", "AT ONCE"},
               // Design item 11: letters as letters, through utf8proc. Title case changes
               // the first character only, and only when it is a letter.
               {"Big", " large", " large"},
               {"Quick", "élan", "Élan"},
               {"Quick", "2nd", "2nd"},
               {"Quick", "ǆungla", "ǅungla"},
               {"QUICK", "naïve", "NAÏVE"},
               {"BIG", "straße", "STRAẞE"},
               {"BIG", "ıx", "IX"},
               {"Résumé", "cv", "Cv"},
               {"RÉSUMÉ", "cv", "CV"},
               {"É", "élan", "Élan"},
               {"ÉLan", "élan", "élan"},
               {"naïve", "Élan", "Élan"},
               {"BIG", "a\xffé", "A\xffé"}};  // not UTF-8: ASCII letters only
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.original) + " " + std::string(c.replacement));
    EXPECT_EQ(MatchCase(c.original, c.replacement), c.expected);
    EXPECT_EQ(MatchingCaseLength(c.original, c.replacement), c.expected.size());
  }
  EXPECT_EQ(CharCount("a|b||c", '|'), 3u);
  EXPECT_EQ(CharCount("", '|'), 0u);
}

}  // namespace
}  // namespace sorvanel

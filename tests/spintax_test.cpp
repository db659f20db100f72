// Spintax of a run: which occurrences become groups and with which options, the text over
// the input's own bytes, and versions drawn from it with their statistics.
#include "rewrite/spintax.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "fit/context_chooser.h"
#include "fit/language_model.h"
#include "rewrite/run.h"
#include "support/recording_host.h"
#include "thesaurus/text.h"

namespace sorvanel {
namespace {

using testing::RecordingHost;
using testing::TempDir;

class SpintaxTest : public ::testing::Test {
 protected:
  void Thesaurus(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string bytes;
    for (const auto& [name, value] : entries) bytes += "\"" + name + "\":\"" + value + "\",\n";
    dir_.Write("tbs_best.txt", bytes);
  }

  // Runs over `input` (paragraphs at LF) and returns the spintax text.
  std::string Spin(const std::string& input) {
    host_ = RecordingHost{};
    host_.input = input;
    host_.first_only = first_only_;
    host_.exclusions = exclusions_;
    EXPECT_EQ(Button4Click(host_, env_).outcome, StartOutcome::kCompleted);
    return spintax_.Text();
  }

  TempDir dir_;
  ThesaurusState state_;
  FixedSeedSource seeds_{7};
  Spintax spintax_;
  RunEnvironment env_{state_, dir_.str(), seeds_, nullptr, false, &spintax_};
  RecordingHost host_;
  bool first_only_ = false;
  std::vector<std::string> exclusions_;
};

TEST_F(SpintaxTest, GroupsAreTheOccurrencesTheRunReplacedWithEveryAlternative) {
  Thesaurus({{"quick", "fast|rapid|fast|quick"},
             {"cat", "feline"},
             {"dog", "dog"},
             {"big", "large|huge"},
             {"old", ""},
             {"mat", "rug"}});
  // Each option once, in the occurrence's case, none equal to the original; a value
  // without any other word, an empty value and a protected word give no group.
  exclusions_ = {"MAT"};
  EXPECT_EQ(Spin("Quick cat, QUICK dog\nthe big old mat, big"),
            "{Quick|Fast|Rapid} {cat|feline}, {QUICK|FAST|RAPID} dog\n"
            "the {big|large|huge} old mat, {big|large|huge}\n");
  // The run's own output is one of the texts the spintax stands for.
  const std::string out = host_.Marked();
  EXPECT_TRUE(out.starts_with("[Fast] [feline], [FAST] [dog]\n") ||
              out.starts_with("[Rapid] [feline], [RAPID] [dog]\n") ||
              out.starts_with("[Quick] [feline], [QUICK] [dog]\n"))
      << out;

  first_only_ = true;
  exclusions_.clear();
  EXPECT_EQ(Spin("big Big mat"), "{big|large|huge} Big {mat|rug}\n");
}

// A word's occurrences may share a letter case in their ASCII letters and still differ in
// their other letters ("Résumé" and "RÉsumÉ"): each group keeps its own original.
TEST_F(SpintaxTest, EachGroupKeepsItsOwnOriginalBeyondAsciiLetters) {
  Thesaurus({{"résumé", "cv|summary"}});
  const std::string input = "Résumé RÉsumÉ résumé rÉsumÉ Résumé rÉsumÉ";
  const std::string spun = Spin(input);
  EXPECT_EQ(spun,
            "{Résumé|Cv|Summary} {RÉsumÉ|cv|summary} {résumé|cv|summary} "
            "{rÉsumÉ|cv|summary} {Résumé|Cv|Summary} {rÉsumÉ|cv|summary}\n");
  EXPECT_EQ(spintax_.TextOver(input), spun.substr(0, spun.size() - 1));
}

// An option in an occurrence's case may take more or fewer bytes than it has ("ı" -> "I",
// "ɐ" -> "Ɐ"): each is written whole, as the run writes it, and counted so by the stats.
TEST_F(SpintaxTest, OptionsChangingLengthInTheirCaseAreWrittenWhole) {
  // "IX" in its own case is "ıx": no option differs, the word stands as it is.
  Thesaurus({{"élan", "ıx|ɐb|ſun"}, {"ix", "ıx"}});
  EXPECT_EQ(Spin("ÉLAN élan Élan IX"),
            "{ÉLAN|IX|ⱯB|SUN} {élan|ıx|ɐb|ſun} {Élan|Ix|Ɐb|Sun} IX\n");
  const std::string out = host_.output;
  EXPECT_TRUE(out == "IX ıx Ix IX\r\n" || out == "ⱯB ɐb Ɐb IX\r\n" ||
              out == "SUN ſun Sun IX\r\n")
      << out;
  FixedSeedSource seeds(3);
  VersionStats stats(spintax_);
  std::vector<uint32_t> picks;
  spintax_.Version(seeds, picks);
  stats.Add(picks);
  EXPECT_DOUBLE_EQ(stats.DifferFromOriginal(), 3.0 / 4.0);
}

TEST_F(SpintaxTest, TextOverTheInputGivesItsBytesBackAndRefusesAnotherText) {
  Thesaurus({{"cat", "feline|moggy"}});
  // Line breaks of every kind, a final line without a break, a zero byte, and braces.
  static constexpr char kInput[] = "cat {a|b}\r\n\rcat\ncat\0cat\r\ncat";
  const std::string input(kInput, sizeof kInput - 1);
  // The recording host cuts at LF only: hand it the lines as the command line cuts them.
  std::string lines;
  ForEachLine(input, [&](size_t start, size_t length) {
    lines.append(input, start, length);
    lines += '\n';
  });
  lines.pop_back();
  host_.input = lines;
  ASSERT_EQ(Button4Click(host_, env_).outcome, StartOutcome::kCompleted);
  const std::string spun = spintax_.TextOver(input);
  const std::string g = "{cat|feline|moggy}";
  EXPECT_EQ(spun, g + " {a|b}\r\n\r" + g + "\n" + g + std::string("\0", 1) + g + "\r\n" + g);
  EXPECT_THROW(spintax_.TextOver("dog {a|b}\r\n\rcat\ncat"), EngineError);
  EXPECT_THROW(spintax_.TextOver(input + "\nmore"), EngineError);
}

TEST_F(SpintaxTest, OptionsHoldingBracesAreFlagged) {
  Thesaurus({{"cat", "fe{line}"}, {"dog", "hound"}});
  Spin("dog");
  EXPECT_FALSE(spintax_.options_hold_syntax());
  EXPECT_EQ(Spin("cat dog"), "{cat|fe{line}} {dog|hound}\n");
  EXPECT_TRUE(spintax_.options_hold_syntax());
}

TEST_F(SpintaxTest, VersionsDrawAsTheRunDrawsAndStatsCountTheirDifferences) {
  Thesaurus({{"big", "large|huge"}, {"cat", "feline|moggy|puss"}, {"quick", "fast"}});
  Spin("Big cat, big CAT and a quick dog.\nbig");
  ASSERT_EQ(spintax_.size(), 6u);

  FixedSeedSource seeds(11);
  VersionStats stats(spintax_);
  std::vector<std::string> versions;
  std::vector<std::vector<uint32_t>> all_picks;
  std::vector<uint32_t> picks;
  for (int v = 0; v < 40; ++v) {
    versions.push_back(spintax_.Version(seeds, picks));
    stats.Add(picks);
    all_picks.push_back(picks);
  }
  std::set<std::string> distinct(versions.begin(), versions.end());
  EXPECT_GT(distinct.size(), 1u);
  for (const std::string& v : versions) {
    SCOPED_TRACE(v);
    // The plain draw gives every occurrence of a word the same alternative.
    const std::string lower = FoldCase(v);
    auto count = [&](std::initializer_list<const char*> words) {
      int present = 0;
      for (const char* w : words) present += lower.find(w) != std::string::npos ? 1 : 0;
      return present;
    };
    EXPECT_EQ(count({"large", "huge"}), 1);
    EXPECT_EQ(count({"feline", "moggy", "puss"}), 1);
    EXPECT_EQ(count({"big", "cat", "quick"}), 0);
    EXPECT_TRUE(v.starts_with("Large ") || v.starts_with("Huge "));
    EXPECT_NE(v.find(" fast dog.\n"), std::string::npos);
  }
  // Same seed, same set.
  FixedSeedSource again(11);
  EXPECT_EQ(spintax_.Version(again, picks), versions[0]);

  // Against counting by hand: 9 words; "quick" always differs, as do the others.
  EXPECT_EQ(stats.words(), 9u);
  EXPECT_DOUBLE_EQ(stats.DifferFromOriginal(), 6.0 / 9.0);
  double pairs = 0;
  double differing = 0;
  for (size_t a = 0; a < all_picks.size(); ++a) {
    for (size_t b = a + 1; b < all_picks.size(); ++b) {
      ++pairs;
      for (size_t g = 0; g < all_picks[a].size(); ++g) {
        differing += all_picks[a][g] != all_picks[b][g] ? 1 : 0;
      }
    }
  }
  EXPECT_NEAR(stats.DifferBetweenTwo(), differing / pairs / 9.0, 1e-12);
  EXPECT_GT(stats.DifferBetweenTwo(), 0.2);
}

// Recording changes nothing of the run: on the sample article with the default Best
// thesaurus, the same seed gives the same output and marks with and without a spintax, with
// the plain draw and with the context fit.
TEST(SpintaxRunTest, RecordingChangesNothingOfTheRun) {
  const std::string folder = std::filesystem::path(SORVANEL_CLI_PATH).parent_path().string();
  if (!std::filesystem::exists(folder + "/tbs_best.txt")) {
    GTEST_SKIP() << "built without the default thesauri";
  }
  std::ifstream in(std::string(SORVANEL_TEST_DATA) + "/../../ui/resources/sample_article.txt",
                   std::ios::binary);
  const std::string article(std::istreambuf_iterator<char>(in), {});
  const std::unique_ptr<fit::LanguageModel> model =
      fit::LanguageModel::Read(std::string(fit::kDefaultModelPath));
  ThesaurusState state;
  for (const int share : {2, 4}) {
    for (const bool first_only : {false, true}) {
      for (const bool names : {false, true}) {
        for (const bool with_fit : {false, true}) {
          SCOPED_TRACE(::testing::Message() << share << first_only << names << with_fit);
          RecordingHost plain;
          RecordingHost recorded;
          for (RecordingHost* host : {&plain, &recorded}) {
            host->input = article;
            host->share = share;
            host->first_only = first_only;
          }
          FixedSeedSource seeds_a(21);
          FixedSeedSource seeds_b(21);
          fit::ContextChooser chooser_a(*model, seeds_a);
          fit::ContextChooser chooser_b(*model, seeds_b);
          RunEnvironment env_a{state, folder, seeds_a, with_fit ? &chooser_a : nullptr, names};
          Spintax spintax;
          RunEnvironment env_b{state, folder,  seeds_b, with_fit ? &chooser_b : nullptr,
                               names, &spintax};
          const StartResult a = Button4Click(plain, env_a);
          const StartResult b = Button4Click(recorded, env_b);
          EXPECT_EQ(plain.output, recorded.output);
          EXPECT_EQ(plain.marks, recorded.marks);
          EXPECT_EQ(a.stats.replacements, b.stats.replacements);
          EXPECT_EQ(spintax.size(), b.stats.replacements);
          EXPECT_GT(spintax.size(), 10u);
        }
      }
    }
  }
}

TEST_F(SpintaxTest, ACancelledRunLeavesNoSpintax) {
  Thesaurus({{"cat", "feline"}});
  Spin("cat");
  ASSERT_EQ(spintax_.size(), 1u);
  host_ = RecordingHost{};
  host_.input = "cat cat";
  host_.cancel_at_pump = 0;
  EXPECT_EQ(Button4Click(host_, env_).outcome, StartOutcome::kCancelled);
  EXPECT_EQ(spintax_.size(), 0u);
  EXPECT_EQ(spintax_.Text(), "");
}

}  // namespace
}  // namespace sorvanel

// The judge: its chance matches the trainer's on the trainer's own rows, its guards find what
// they are for, and the chooser judges a read occurrence by it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fit/context_chooser.h"
#include "fit/doubt.h"
#include "fit/judge.h"
#include "fit/language_model.h"
#include "fit/learned_pairs.h"
#include "reader/sentence_reader.h"
#include "rewrite/random.h"
#include "support/recording_host.h"
#include "thesaurus/loader.h"
#include "thesaurus/store.h"
#include "thesaurus/word_forms.h"

namespace sorvanel::fit {
namespace {

using sorvanel::testing::TempDir;

// Rows written by tools/fit-trainer/judge_train.py --fixture: the features of one alternative
// and the chance the committed weights give it, as numpy computed it.
TEST(JudgeTest, ChanceMatchesTheTrainersOnItsRows) {
  std::ifstream in(std::string(SORVANEL_TEST_DATA) + "/judge_fixture.tsv");
  ASSERT_TRUE(in) << "tests/data/judge_fixture.tsv";
  size_t rows = 0;
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    std::istringstream values(line.substr(0, tab));
    JudgeFeatures f;
    for (float& v : f.value) ASSERT_TRUE(values >> v);
    EXPECT_NEAR(JudgeChance(f), std::stof(line.substr(tab + 1)), 2e-4) << line;
    ++rows;
  }
  EXPECT_GT(rows, 0u);
}

TEST(JudgeTest, GuardsFindFormsOfTheWordsLemmaAndAFollowingParticle) {
  TempDir dir;
  const std::string path = (dir.path() / "forms.txt").string();
  std::ofstream(path) << "open\topened/d opens/s opening/g\nwrite\twrote/t written/n writes/s\n";
  const WordForms forms = WordForms::Read(path);
  const struct {
    const char* text;
    const char* word;
    const char* alternative;
    bool same_lemma;
    bool particle;
  } cases[] = {
      {"she opened the door", "opened", "open", true, false},
      {"she opened the door", "opened", "unfastened", false, false},
      {"She OPENED it", "OPENED", "Opens", true, false},  // two forms of one lemma
      {"open the door", "open", "opened", true, false},
      {"write down the list", "write", "compose", false, true},
      {"write  Down", "write", "compose", false, true},
      {"write the list down", "write", "compose", false, false},
      {"write, down", "write", "compose", false, false},  // a mark between: no phrasal verb
      {"write downright", "write", "compose", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + ": " + c.alternative);
    const std::string text = c.text;
    const std::vector<std::string_view> alternatives = {c.alternative};
    std::vector<Guards> guards;
    GuardsOf(text, text.find(c.word), std::string_view(c.word).size(), c.word, alternatives,
             &forms, guards);
    ASSERT_EQ(guards.size(), 1u);
    EXPECT_EQ(guards[0].same_lemma, c.same_lemma);
    EXPECT_EQ(guards[0].particle_after, c.particle);
  }
}

// A read occurrence is judged: a learned pair that failed, or an alternative that is a form
// of the word's own lemma, lowers the chance it is given against the same readings.
TEST(JudgeTest, TheChooserJudgesAReadOccurrence) {
  const std::unique_ptr<LanguageModel> lm = LanguageModel::Read(std::string(kDefaultModelPath));
  ThesaurusStore store;
  LoadEntries("\"opened\":\"open|unfastened\",\n", EntryFormat::kColon, store);
  TempDir dir;
  const std::string path = (dir.path() / "forms.txt").string();
  std::ofstream(path) << "open\topened/d opens/s opening/g\n";
  const WordForms forms = WordForms::Read(path);
  const std::string text = "she opened the door of the shop";
  const size_t at = text.find("opened");
  const std::vector<std::string_view> alts = {"open", "unfastened"};
  // Equal readings for both, so that only what the judge knows beside them differs.
  reader::AlternativeReading read[] = {{-2.0f, -0.5f, 0.5f, 1, 1, -2.5f},
                                       {-2.0f, -0.5f, 0.5f, 2, 1, -2.5f}};
  reader::Readings readings;
  readings.Add(static_cast<uint32_t>(at), -1.5f, read, -1.0f, -0.8f);
  readings.Sort();
  auto chances = [&](const LearnedPairs* pairs, const WordForms* with_forms) {
    FitSettings settings;
    settings.pairs = pairs;
    FixedSeedSource seeds(1);
    ContextChooser chooser(*lm, seeds, settings);
    chooser.UseWordForms(with_forms);
    chooser.UseReadings(&readings);
    chooser.BeginWord("opened", "", alts, store);
    chooser.Choose(text, at, 6);
    return chooser.chances();
  };
  const std::vector<float> plain = chances(nullptr, nullptr);
  const LearnedPairs failed = LearnedPairs::Parse("opened\tunfastened\t0\t20\n", "pairs");
  EXPECT_LT(chances(&failed, nullptr)[1], plain[1]);
  EXPECT_LT(chances(nullptr, &forms)[0], plain[0]);
  EXPECT_FLOAT_EQ(chances(nullptr, &forms)[1], plain[1]);
}

// The mark and the percentage shown agree: every chance under the bar shows a percentage
// under the bar's.
TEST(DoubtTest, APercentageShownNeverContradictsTheMark) {
  for (const float chance : {0.0f, 0.3f, 0.4949f, 0.4999f, kDoubtfulBelow, 0.5001f, 0.996f, 1.0f}) {
    SCOPED_TRACE(chance);
    EXPECT_EQ(Doubtful(chance), ShownPercent(chance) < ShownPercent(kDoubtfulBelow));
  }
  EXPECT_EQ(ShownPercent(0.996f), 99);
  EXPECT_EQ(ShownPercent(1.0f), 100);
}

}  // namespace
}  // namespace sorvanel::fit

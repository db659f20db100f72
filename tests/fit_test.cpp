// The context fit: reading the language model (and refusing broken files), the context
// around an occurrence, the chooser's answers, and a fit-on run through the recording host.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "fit/context.h"
#include "fit/context_chooser.h"
#include "fit/fit_factory.h"
#include "fit/language_model.h"
#include "fit/learned_pairs.h"
#include "reader/sentence_reader.h"
#include "rewrite/run.h"
#include "support/recording_host.h"
#include "thesaurus/word_forms.h"

namespace sorvanel::fit {
namespace {

using sorvanel::testing::RecordingHost;
using sorvanel::testing::BadFile;
using sorvanel::testing::TempDir;

// The model is read on the first call and then shared by the tests in this process. The static
// pointer keeps it alive until exit, so scorers and choosers may be built on the returned
// reference.
const LanguageModel& Model() {
  static const std::unique_ptr<LanguageModel> model =
      LanguageModel::Read(std::string(kDefaultModelPath));
  return *model;
}

// Binary mode keeps the bytes exact, which the cut positions below depend on. A path that cannot
// be opened gives an empty string, not an error.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LanguageModelTest, BrokenFilesGiveAnErrorNamingThePath) {
  const std::string model = FileBytes(std::string(kDefaultModelPath));
  // Stops the test if the model could not be loaded: with an empty string, size() - 1000 would
  // wrap round and the cut cases would all write empty files.
  ASSERT_GT(model.size(), 1000000u);
  TempDir dir;
  // Each name is also the file's name in the temporary folder, and the last field must appear
  // somewhere in the error message.
  const BadFile cases[] = {
      {"empty", "", "the file is empty"},
      {"text", "just some words\n", "not a language model"},
      {"header-only", model.substr(0, 19), "truncated"},
      {"cut-in-counts", model.substr(0, 25), "truncated"},
      {"cut-in-trie", model.substr(0, 5000000), "truncated"},
      {"cut-in-words", model.substr(0, model.size() - 1000), "truncated"},
      {"one-byte-short", model.substr(0, model.size() - 1), "truncated"},
      {"arpa-cut", "\\data\\\nngram 1=2\n\n\\1-grams:\n-1.0 <s>\n", "truncated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write(c.name, c.bytes).string();
    try {
      LanguageModel::Read(path);
      // Reached only when Read returns. The try block is used instead of EXPECT_THROW because the
      // message has to be inspected as well.
      ADD_FAILURE() << "read a broken model";
    } catch (const FitError& e) {
      EXPECT_NE(std::string(e.what()).find("\"" + path + "\""), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(LanguageModel::Read((dir.path() / "missing").string()), FitError);
  EXPECT_THROW(LanguageModel::Read(dir.str()), FitError);  // a folder
}

TEST(LanguageModelTest, ScoresFollowTheContext) {
  const LanguageModel& lm = Model();
  EXPECT_EQ(lm.order(), 3);
  EXPECT_EQ(lm.WordId("qzxqzx"), LanguageModel::kNoWord);
  const int32_t a = lm.WordId("a");
  const int32_t rich = lm.WordId("rich");
  ASSERT_NE(a, LanguageModel::kNoWord);
  // The arguments are the word, then its left neighbours with the nearest first, so this compares
  // "a rich mixture" with "a rich unify". Only the order of the two scores is fixed, not their
  // values.
  EXPECT_GT(lm.LogProb(lm.WordId("mixture"), rich, a), lm.LogProb(lm.WordId("unify"), rich, a));
  EXPECT_LT(lm.LogProb(lm.WordId("the"), rich, a), 0.0f);
}

// Commas, quotes and brackets are stepped over, while a full stop or a line break ends the
// sentence and yields its marker as the last entry. The number in "about 42 big cats" stops the
// left side with no marker at all, so that list is empty. A curly apostrophe has to find the same
// word as a straight one.
TEST(ContextTest, TakesTwoWordsEachSideWithinTheSentence) {
  const LanguageModel& lm = Model();
  auto id = [&](const char* w) { return lm.WordId(w); };
  const int32_t s = lm.SentenceStart();
  const int32_t e = lm.SentenceEnd();
  const struct {
    std::string text;
    std::string word;
    std::vector<int32_t> left;   // nearest first
    std::vector<int32_t> right;  // nearest first
  } cases[] = {
      {"we saw a rich blend of good soil", "blend", {id("rich"), id("a")}, {id("of"), id("good")}},
      {"It rained. Soil, \"wet\" soil.", "Soil", {s}, {id("wet"), id("soil")}},
      {"in (early) spring\nnext", "spring", {id("early"), id("in")}, {e}},
      {"about 42 big cats", "big", {}, {id("cats"), e}},
      {"don\xE2\x80\x99t stop now", "stop", {id("don't"), s}, {id("now"), e}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The search is case-sensitive, so "Soil" lands on offset 11, after the full stop, and not on
    // the later "soil".
    const size_t start = c.text.find(c.word);
    const Context ctx = ContextAround(lm, c.text, start, c.word.size());
    // Only the first n_left entries are compared; the count itself is checked through the vector's
    // length.
    EXPECT_EQ(std::vector<int32_t>(ctx.left, ctx.left + ctx.n_left), c.left);
    EXPECT_EQ(std::vector<int32_t>(ctx.right, ctx.right + ctx.n_right), c.right);
  }
}

// An alternative is scored after the article it takes only where the article is the
// context's left neighbour: across a quote, but not across a line break (the context stops
// there, as it does for the original), nor after a label "a" that the forms tell.
TEST(ScorerTest, ScoresAfterTheArticleOnlyWhereTheContextHoldsIt) {
  const Pronunciations sounds;
  TempDir dir;
  const WordForms forms =
      WordForms::Read(dir.Write("tbs_forms.txt", "happen\thappens/s\n").string());
  auto score = [&](const std::string& text, const std::string& word, std::string_view alt,
                   bool with_sounds) {
    ContextScorer scorer(Model());
    if (with_sounds) scorer.UsePronunciations(&sounds);
    scorer.UseWordForms(&forms);
    const std::string_view alts[] = {alt};
    std::vector<Features> out;
    scorer.BeginWord(word, alts, nullptr);
    scorer.Score(text, text.find(word), word.size(), out);
    return std::vector<float>(out.at(0).value, out.at(0).value + Features::kCount);
  };
  const struct {
    std::string text, word, alternative;
    bool article_seen;
  } cases[] = {
      {"it was an \"honest\" reply", "honest", "sincere", true},
      {"it was an honest reply", "honest", "sincere", true},
      {"it was an\r\nhonest reply", "honest", "sincere", false},
      {"in case a happens we go", "happens", "occurs", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(score(c.text, c.word, c.alternative, true) !=
                  score(c.text, c.word, c.alternative, false),
              c.article_seen);
  }
}

// Collocation strength: how much more likely two words are side by side than apart. A
// word bound to its neighbour ("panic attack", "show up") has it, an alternative that breaks
// the pair has less, and a sentence marker is no neighbour.
TEST(ScorerTest, MeasuresCollocationWithEachNeighbour) {
  // These positions index the feature array directly. The asserts tie the first and last to their
  // names, so a reordering of features that moves either one fails here before wrong values are
  // compared.
  constexpr int kOriginalLeft = 17, kOriginalRight = 18, kLeft = 19, kRight = 20;
  ASSERT_STREQ(kFeatureNames[kOriginalLeft], "original_pmi_left");
  ASSERT_STREQ(kFeatureNames[kRight], "pmi_right");
  ContextScorer scorer(Model());
  std::vector<Features> out;
  // Scores one occurrence against a single alternative, so the result is the first entry of out.
  // The views in alts must stay valid from BeginWord through Score, which is why both calls sit in
  // the same lambda.
  auto score = [&](const std::string& text, const std::string& word, std::string_view alt) {
    const std::string_view alts[] = {alt};
    scorer.BeginWord(word, alts, nullptr);
    scorer.Score(text, text.find(word), word.size(), out);
    return out.at(0);
  };
  const struct {
    std::string text, word, alternative;
    int original_side, side;  // the feature of the original's pair and of the alternative's
  } bound[] = {
      {"she had a panic attack at work", "panic", "terror", kOriginalRight, kRight},
      {"they did not show up at all", "show", "demonstrate", kOriginalRight, kRight},
      {"he works in the stock market", "stock", "inventory", kOriginalLeft, kLeft},
  };
  for (const auto& c : bound) {
    SCOPED_TRACE(c.text);
    const Features f = score(c.text, c.word, c.alternative);
    // The original pair needs a clear bond, and the alternative must fall short by more than 0.3:
    // if "panic attack" scored 0.9, "terror attack" would have to stay below 0.6.
    EXPECT_GT(f.value[c.original_side], 0.5f);
    EXPECT_LT(f.value[c.side], f.value[c.original_side] - 0.3f);
  }
  // With a single word in the text there is only a sentence marker on either side, so all four
  // features must be exactly zero, for the original and the alternative alike.
  const Features edge = score("Panic.", "Panic", "terror");
  for (int k : {kOriginalLeft, kOriginalRight, kLeft, kRight}) EXPECT_EQ(edge.value[k], 0.0f);
}

class ChooserTest : public ::testing::Test {
 protected:
  // Returns an index into alternatives, or kKeep to leave the word alone. A new seed source and
  // chooser are built per call, so equal arguments repeat the same draw and no state carries over
  // from an earlier one. The chance is saved before the chooser goes away.
  uint32_t Choose(const std::string& text, const std::string& word,
                  const std::vector<std::string_view>& alternatives, uint64_t seed = 1) {
    FixedSeedSource seeds(seed);
    ContextChooser chooser(Model(), seeds);
    chooser.BeginWord(word, "", alternatives, store_);
    const uint32_t chosen = chooser.Choose(text, text.find(word), word.size());
    last_chance_ = chooser.chosen_chance();
    return chosen;
  }
  ThesaurusStore store_;
  // Starts at -1, which no chance can be, so a test that reads it before calling Choose cannot
  // mistake it for the 0 reported when the word is kept.
  float last_chance_ = -1;
};

TEST_F(ChooserTest, PicksTheAlternativeThatFitsAndLeavesWhenNoneDoes) {
  EXPECT_EQ(Choose("a rich blend of good soil grows", "blend", {"unify", "mixture"}), 1u);
  EXPECT_GE(last_chance_, FitSettings{}.min_chance);
  // Only "stain" is ruled out here; "dirt", "earth" or keeping the word would all pass.
  EXPECT_NE(Choose("the soil was wet after the rain", "soil", {"stain", "dirt", "earth"}), 0u);
  EXPECT_EQ(Choose("a big house", "big", {"qzxqzx", "zzqqxx"}), AlternativeChooser::kKeep);
  EXPECT_EQ(last_chance_, 0.0f);
}

TEST_F(ChooserTest, SameSeedSameChoiceAndSeedsVary) {
  const std::string text = "she gave a quick answer to the question";
  const std::vector<std::string_view> alts = {"reply", "response", "solution"};
  std::set<uint32_t> seen;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    const uint32_t first = Choose(text, "answer", alts, seed);
    EXPECT_EQ(first, Choose(text, "answer", alts, seed));
    seen.insert(first);
  }
  EXPECT_GE(seen.size(), 2u);  // more than one alternative fits, and the draw reaches them
}

// A pair that mostly failed is pushed under the bar; one that held is kept more often.
TEST_F(ChooserTest, LearnedPairsMoveTheChances) {
  // The counts are acceptable labels, then all labels. By the formula tested further down, 0 of 9
  // moves "mixture" by about -2.14 in log-odds and 30 of 30 moves "unify" by about +3.65. The
  // capitals here and the blanks around " mixture " below also make the lookup prove that it
  // ignores both.
  const LearnedPairs pairs =
      LearnedPairs::Parse("Blend\tMixture\t0\t9\nblend\tunify\t30\t30\n", "pairs");
  FitSettings settings;
  // Settings hold a pointer, not a copy, so pairs must outlive every chooser built from them.
  settings.pairs = &pairs;
  const std::string text = "a rich blend of good soil grows";
  const std::vector<std::string_view> alts = {"unify", " mixture "};
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    EXPECT_EQ(Choose(text, "blend", alts, seed), 1u);  // without the pairs it fits best
    FixedSeedSource seeds(seed);
    ContextChooser chooser(Model(), seeds, settings);
    chooser.BeginWord("blend", "", alts, store_);
    // Same text and seed as the call above, so the answer moves from 1 to 0 through the pairs
    // alone.
    EXPECT_EQ(chooser.Choose(text, text.find("blend"), 5), 0u);
  }
}

// Where the reader read the occurrence, the reader's ranker (the judge off) decides by its
// figures with the 3-gram ones, over every alternative and without the learned pairs;
// elsewhere the choice is the plain ranker's.
TEST_F(ChooserTest, TheReadingsWeighInWhereTheOccurrenceWasRead) {
  const std::string text = "a rich blend of good soil grows";
  const size_t at = text.find("blend");
  const std::vector<std::string_view> alts = {"unify", "mixture"};
  // The reader finds "unify" likely and close to the occurrence, "mixture" neither: the
  // opposite of the 3-gram fit, which picks "mixture".
  const reader::AlternativeReading read[] = {{-0.5f, 2.0f, 0.6f, 1, 1},
                                             {-12.0f, -9.5f, -0.1f, 2, 1}};
  const LearnedPairs pairs = LearnedPairs::Parse("blend\tunify\t0\t30\n", "pairs");
  const struct {
    const char* name;
    size_t read_at;  // where the readings are; npos: none
    const LearnedPairs* pairs;
    uint32_t chosen;
  } cases[] = {
      {"no readings", std::string::npos, nullptr, 1},
      {"read", at, nullptr, 0},
      {"read, a pair that failed", at, &pairs, 0},
      {"another occurrence read", at + 1, nullptr, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reader::Readings readings;
    if (c.read_at != std::string::npos) {
      readings.Add(static_cast<uint32_t>(c.read_at), -2.5f, read);
      readings.Sort();
    }
    FitSettings settings;
    settings.judge = false;
    settings.pairs = c.pairs;
    for (uint64_t seed = 1; seed <= 10; ++seed) {
      FixedSeedSource seeds(seed);
      ContextChooser chooser(Model(), seeds, settings);
      chooser.UseReadings(c.read_at != std::string::npos ? &readings : nullptr);
      chooser.BeginWord("blend", "", alts, store_);
      EXPECT_EQ(chooser.Choose(text, at, 5), c.chosen);
    }
  }
}

// A read occurrence keeps the alternatives within the reader's own share of the best chance;
// the plain share is for the occurrences it did not read.
TEST_F(ChooserTest, AReadOccurrenceKeepsByTheReadersShareOfTheBest) {
  const std::string text = "a rich blend of good soil grows";
  const size_t at = text.find("blend");
  const std::vector<std::string_view> alts = {"unify", "mixture"};
  const reader::AlternativeReading read[] = {{-0.5f, 2.0f, 0.6f, 1, 1},
                                             {-1.0f, 1.5f, 0.5f, 2, 1}};
  reader::Readings readings;
  readings.Add(static_cast<uint32_t>(at), -2.5f, read);
  readings.Sort();
  const struct {
    float relative;
    float reader_relative;
    size_t kept;
  } cases[] = {{0, 0, 2}, {1, 0, 2}, {0, 1, 1}, {1, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("relative " + std::to_string(c.relative) + ", reader's " +
                 std::to_string(c.reader_relative));
    FitSettings settings;
    settings.judge = false;
    settings.reader_min_chance = 0;
    settings.relative = c.relative;
    settings.reader_relative = c.reader_relative;
    FixedSeedSource seeds(1);
    ContextChooser chooser(Model(), seeds, settings);
    chooser.UseReadings(&readings);
    chooser.BeginWord("blend", "", alts, store_);
    chooser.Choose(text, at, 5);
    EXPECT_EQ(chooser.kept().size(), c.kept);
  }
}

// The reader's features of one occurrence: scaled and clipped, ranked against the entry.
TEST(ReaderFeaturesTest, ScaleClipAndRankAgainstTheEntry) {
  const reader::AlternativeReading read[] = {{-1.0f, 1.0f, 0.5f, 1, 1},
                                             {-30.0f, -28.0f, -0.2f, 3, 2},
                                             {-5.0f, -3.0f, 0.1f, 2, 1}};
  std::vector<ReaderFeatures> out;
  ReaderFeaturesOf(read, -2.0f, out);
  ASSERT_EQ(out.size(), 3u);
  const float expected[3][ReaderFeatures::kCount] = {
      {0.25f, -0.1f, 0.0f, 1, 0.0f, 0.5f, -0.2f, 0},
      {-3.0f, -2.0f, -3.0f, 0, 1.0f, -0.2f, -0.2f, 1},
      {-0.75f, -0.5f, -1.0f, 0, 0.5f, 0.1f, -0.2f, 0}};
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < ReaderFeatures::kCount; ++i) {
      SCOPED_TRACE(std::string(kReaderFeatureNames[i]) + " of " + std::to_string(k));
      EXPECT_FLOAT_EQ(out[k].value[i], expected[k][i]);
    }
  }
}

// A fit-on run keeps every rule of the plain run: letter case, whole words, protected words,
// first occurrence only, no chains and exact marks; only the alternative per occurrence
// (or none) changes.
TEST(FitRunTest, KeepsTheRunsRules) {
  TempDir dir;
  // "dirt" and "earth" are entries themselves, so a run that looked at its own output again would
  // replace them a second time.
  dir.Write("tbs_best.txt",
            "\"soil\":\"dirt|earth|stain\",\n\"dirt\":\"soil\",\n\"earth\":\"soil|world\",\n"
            "\"big\":\"qzxqzx\",\n");
  ThesaurusState state;
  FixedSeedSource seeds(3);
  ContextChooser chooser(Model(), seeds);
  // One environment serves all three runs below, so the thesaurus state, the seed source and the
  // chooser carry on from run to run, and these locals must outlive it.
  RunEnvironment env{state, dir.str(), seeds, &chooser};
  RecordingHost host;
  host.input = "The SOIL is wet after the rain.\nA big subsoil, and the earth is dry.";
  const StartResult result = Button4Click(host, env);
  ASSERT_EQ(result.outcome, StartOutcome::kCompleted);
  EXPECT_EQ(result.stats.unfitted, 1u);  // "big": its only alternative is unknown
  const std::string marked = host.Marked();
  // Letter case carries over; "earth" brought in for "soil" is not replaced again.
  EXPECT_TRUE(marked.starts_with("The [DIRT] is") || marked.starts_with("The [EARTH] is"))
      << marked;
  // "subsoil" stays because only whole words match, and "big" stays because nothing fits. The
  // "soil" brought in for "earth" must not be turned into "dirt" in turn.
  EXPECT_NE(marked.find("A big subsoil, and the [soil] is dry."), std::string::npos) << marked;
  EXPECT_EQ(result.stats.replacements, 2u);

  // A new host drops the earlier input, marks and options, so each rule is tested without the
  // settings of the one before.
  host = RecordingHost();
  host.input = "The soil is wet. Soil is soil.";
  host.first_only = true;
  Button4Click(host, env);
  EXPECT_EQ(host.marks.size(), 1u);
  ASSERT_EQ(host.marks[0].size(), 1u);
  // Offset 4 is the "soil" right after "The ", so neither the capitalised "Soil" nor the last one
  // is marked.
  EXPECT_EQ(host.marks[0][0].start, 4u);  // only the first occurrence

  host = RecordingHost();
  host.input = "The soil is wet.";
  host.exclusions = {"SOIL"};
  Button4Click(host, env);
  // The exclusion is written in capitals and still protects the lower-case word. The output ends
  // in a line break although the input had none.
  EXPECT_EQ(host.output, "The soil is wet.\r\n");
}

// A chooser that notes the chances the run's chooser measured at every occurrence.
class NotingChooser : public AlternativeChooser {
 public:
  explicit NotingChooser(ContextChooser& inner) : inner_(inner) {}
  void BeginWord(std::string_view word, std::string_view value,
                 std::span<const std::string_view> alternatives,
                 const ThesaurusStore& store) override {
    word_ = std::string(word);
    inner_.BeginWord(word, value, alternatives, store);
  }
  uint32_t Choose(std::string_view text, size_t start, size_t length) override {
    const uint32_t j = inner_.Choose(text, start, length);
    noted.push_back({std::string(text), start, word_, inner_.chances()});
    return j;
  }
  void UsePronunciations(const Pronunciations* sounds) override {
    inner_.UsePronunciations(sounds);
  }
  void UseWordForms(const WordForms* forms) override { inner_.UseWordForms(forms); }
  void LastDraw(std::vector<WeightedAlternative>& out) const override { inner_.LastDraw(out); }
  bool MeasuresChance() const override { return true; }
  float LastChance() const override { return inner_.LastChance(); }
  struct Noted {
    std::string text;
    size_t start;
    std::string word;
    std::vector<float> chances;
  };
  std::vector<Noted> noted;

 private:
  ContextChooser& inner_;
  std::string word_;
};

// The factory scores one occurrence as the run scored it, with the article the alternative
// takes and the word forms the run gives its chooser: the chance a menu shows for a word is
// the run's.
TEST(FitFactoryTest, AnOccurrenceIsScoredAsTheRunScoredIt) {
  TempDir dir;
  dir.Write("tbs_best.txt",
            "\"chance\":\"opportunity|possibility|luck\",\n\"picture\":\"image|photo\",\n");
  ThesaurusState state;
  FixedSeedSource seeds(3);
  const FitRecipe recipe{&Model(), nullptr, 2, nullptr};
  std::unique_ptr<ContextChooser> chooser = MakeRunChooser(recipe, seeds);
  NotingChooser noting(*chooser);
  RunEnvironment env{state, dir.str(), seeds, &noting};
  RecordingHost host;
  host.input = "She had a chance to take a picture. It was a chance to see a picture.";
  ASSERT_EQ(Button4Click(host, env).outcome, StartOutcome::kCompleted);
  ASSERT_EQ(noting.noted.size(), 4u);
  const ThesaurusStore& store = state.ThesaurusLists[2];
  for (const auto& n : noting.noted) {
    SCOPED_TRACE(n.start);
    const std::string_view value = store.ValueLookup(n.word);
    const std::vector<std::string_view> alternatives = SplitAlternatives(value);
    Occurrence occurrence;
    occurrence.text = n.text;
    occurrence.start = n.start;
    occurrence.word = n.word;
    occurrence.value = value;
    occurrence.alternatives = alternatives;
    occurrence.store = &store;
    occurrence.forms = state.forms ? &*state.forms : nullptr;
    EXPECT_EQ(OccurrenceChances(recipe, occurrence), n.chances);
  }
}

}  // namespace
}  // namespace sorvanel::fit

namespace sorvanel::fit {
namespace {

TEST(LearnedPairsTest, AdjustsByTheMeasuredShareIgnoringCaseAndBlanks) {
  const LearnedPairs pairs = LearnedPairs::Parse(
      "# comment\r\n\nsaid\ttold\t40\t321\r\nsaid\tstated\t111\t111\n"
      "Panic\tterror attack\t0\t3\nbig\tlarge\t2\t3\nbig\tlarge\t0\t3\n",
      "p");
  EXPECT_EQ(pairs.size(), 4u);  // a pair listed twice keeps its first line
  // log-odds((acceptable + 0.8) / (labels + 2)) - log-odds(0.4)
  auto expected = [](double acceptable, double labels) {
    // The added 0.8 and 2 act like two earlier labels with a share of 0.4, so a pair without
    // labels would get exactly 0 and a few labels move it only a little. For 0 of 3, p is 0.8 / 5
    // = 0.16 and the result is about -1.25; for 40 of 321 it is about -1.53.
    const double p = (acceptable + 0.8) / (labels + 2);
    return static_cast<float>(std::log(p / (1 - p)) - std::log(0.4 / 0.6));
  };
  const struct {
    std::string_view word, alternative;
    float adjustment;
  } cases[] = {
      {"said", "told", expected(40, 321)},  {"SAID", "Told", expected(40, 321)},
      {" said", " told ", expected(40, 321)}, {"said", "stated", expected(111, 111)},
      {"panic", "terror attack", expected(0, 3)}, {"big", "large", expected(2, 3)},
      {"told", "said", 0},  {"said", "tol", 0},  {"", "", 0},
  };
  // The last three rows must give 0: a pair does not work in reverse, a partial word such as "tol"
  // does not match, and empty words find nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " -> " + std::string(c.alternative));
    EXPECT_NEAR(pairs.Adjustment(c.word, c.alternative), c.adjustment, 1e-5);
  }
  EXPECT_LT(pairs.Adjustment("said", "told"), -1.0f);
  EXPECT_GT(pairs.Adjustment("said", "stated"), 2.0f);
  EXPECT_EQ(LearnedPairs().Adjustment("said", "told"), 0.0f);
}

// A byte-order mark at the start is no part of the first line, whether that holds a pair or
// a comment.
TEST(LearnedPairsTest, AByteOrderMarkIsPassedOver) {
  const struct {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"before a pair", "\xEF\xBB\xBFtold\tsaid\t2\t7\ntold\tstated\t1\t7\n"},
      {"before a comment", "\xEF\xBB\xBF# pairs\r\ntold\tsaid\t2\t7\r\ntold\tstated\t1\t7\r\n"},
  };
  const LearnedPairs plain = LearnedPairs::Parse("told\tsaid\t2\t7\ntold\tstated\t1\t7\n", "p");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LearnedPairs pairs = LearnedPairs::Parse(c.bytes, "p");
    EXPECT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs.Adjustment("told", "said"), plain.Adjustment("told", "said"));
    EXPECT_NE(pairs.Adjustment("told", "said"), 0.0f);
  }
}

TEST(LearnedPairsTest, UnusableFilesGiveAnErrorNamingThePathAndNoPairs) {
  TempDir dir;
  const BadFile cases[] = {
      {"empty", "", "lists no pair"},
      {"comments-only", "# nothing\n\n", "lists no pair"},
      {"three-fields", "said\ttold\t3\n", "line 1"},
      {"five-fields", "a\tb\t1\t2\t3\n", "line 1"},
      {"spaces", "said told 1 3\n", "line 1"},
      {"not-a-count", "# x\nsaid\ttold\tmany\t3\n", "line 2"},
      {"more-acceptable", "said\ttold\t4\t3\n", "line 1"},
      {"empty-word", "\ttold\t1\t3\n", "line 1"},
      {"no-labels", "said\ttold\t0\t0\n", "no labels"},
      {"zero-byte", std::string("said\ttold\t1\t3\n\0", 15), "not a text file"},
      {"not-utf8", "said\tt\xFFld\t1\t3\n", "not UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write(c.name, c.bytes).string();
    std::string warning;
    // The same file is read both ways: this call turns the failure into a warning and an empty
    // set, while LearnedPairs::Read throws.
    EXPECT_TRUE(ReadPairsOrWarn(path, &warning).empty());
    EXPECT_NE(warning.find("\"" + path + "\""), std::string::npos) << warning;
    EXPECT_NE(warning.find(c.reason), std::string::npos) << warning;
    EXPECT_THROW(LearnedPairs::Read(path), PairFileError);
  }
  for (const std::string& path : {(dir.path() / "missing").string(), dir.str()}) {
    std::string warning;
    EXPECT_TRUE(ReadPairsOrWarn(path, &warning).empty());
    EXPECT_NE(warning.find("\"" + path + "\""), std::string::npos) << warning;
  }
  // Starting with old text shows that a successful read clears the warning. A pair with 0 of 9
  // acceptable is still valid and counts as one.
  std::string warning = "stale";
  EXPECT_EQ(ReadPairsOrWarn(dir.Write("good", "said\ttold\t0\t9\n").string(), &warning).size(),
            1u);
  EXPECT_TRUE(warning.empty());
}

// The file shipped beside the default thesauri reads, with the pairs it was learned for.
TEST(LearnedPairsTest, ShippedFileReads) {
  const auto path = std::filesystem::path(SORVANEL_CLI_PATH).parent_path() / kLearnedPairsFile;
  const LearnedPairs pairs = LearnedPairs::Read(path.string());
  // The bounds are loose, so the shipped counts may change as long as the file stays large and
  // these two pairs keep their direction.
  EXPECT_GT(pairs.size(), 1000u);
  EXPECT_LT(pairs.Adjustment("said", "told"), -1.0f);
  EXPECT_GT(pairs.Adjustment("said", "stated"), 1.0f);
}

}  // namespace
}  // namespace sorvanel::fit

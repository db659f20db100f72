// The context fit: a chooser that scores the original word and each of its alternatives in
// the sentence around every occurrence with the language model, turns what it measures into
// the chance that the alternative is acceptable there (a small logistic ranker fitted on
// annotated substitutions; where the masked model read the occurrence, the judge of
// fit/judge.h), keeps the alternatives whose chance is high enough and close to the best
// one's, and draws among them weighted toward the better fit. An occurrence where none is
// kept stays as it stands.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fit/context.h"
#include "fit/features.h"
#include "fit/judge.h"
#include "fit/language_model.h"
#include "fit/learned_pairs.h"
#include "rewrite/article.h"
#include "rewrite/chooser.h"
#include "rewrite/random.h"

namespace sorvanel::reader {
struct AlternativeReading;
}  // namespace sorvanel::reader

namespace sorvanel::fit {

// Fills `out` with one entry per alternative from the readings of all the entry's
// alternatives at one occurrence (by index) and the original's log-probability there.
void ReaderFeaturesOf(std::span<const reader::AlternativeReading> readings,
                      float original_log_prob, std::vector<ReaderFeatures>& out);

// The words of one alternative as model ids ("make up" gives two), with what the ranker
// needs of the alternative alone.
struct AlternativeWords {
  std::vector<int32_t> ids;
  bool unknown = false;  // a word of it is unknown to the model
  float unigram = 0;     // log10 unigram probability of its first word
  bool mutual = false;   // its own entry lists the original word
  float entry_size = 0;  // log of 1 + the number of alternatives of its own entry
  float back_rank = 0;   // mutual: 1 for the original first in its list, toward 0 for last
  float shared = 0;      // share of the original's other alternatives its entry lists too
  int32_t last = LanguageModel::kNoWord;  // its last word, which meets the right context
  bool vowel = false;    // it starts with a vowel sound: "an" goes before it
};

// Computes features; shared by the chooser and the tools that train its ranker.
class ContextScorer {
 public:
  explicit ContextScorer(const LanguageModel& lm)
      : lm_(lm), a_(lm.WordId("a")), an_(lm.WordId("an")) {}

  // With sounds given, an alternative after an "a" or "an" (ArticleBefore) is scored after
  // the article it takes there, as the run writes it. `sounds` must outlive the scoring.
  void UsePronunciations(const Pronunciations* sounds) { sounds_ = sounds; }
  // With forms given, a lone "a" before a word that no article goes before is a label: the
  // alternatives are scored after it as it stands. `forms` must outlive the scoring.
  void UseWordForms(const WordForms* forms) { forms_ = forms; }

  // Prepares a word and its alternatives for scoring in many occurrences.
  void BeginWord(std::string_view word, std::span<const std::string_view> alternatives,
                 const ThesaurusStore* store);

  // Fills `out` with one entry per alternative of the current word, for the occurrence
  // [start, start + length) of `text`.
  void Score(std::string_view text, size_t start, size_t length, std::vector<Features>& out);

 private:
  // log10 of the middle words and the right context after the left context: `middle` is
  // the sum over the middle words alone, `total` goes on over the right context.
  struct Sums {
    float middle = 0;
    float total = 0;
  };
  Sums SequenceLogProb(const Context& c, std::span<const int32_t> middle) const;
  // How much more likely the words are side by side than apart (log10 of the bigram's
  // probability over the product of the words' unigram probabilities): of `w` after the
  // left neighbour and of the right neighbour after `last`. 0 where there is no neighbour.
  // `right_unigram`: log10 unigram probability of the right neighbour.
  struct Collocation {
    float left = 0;
    float right = 0;
  };
  Collocation CollocationWith(const Context& c, const AlternativeWords& w,
                              float right_unigram) const;

  const LanguageModel& lm_;
  const int32_t a_;
  const int32_t an_;
  const Pronunciations* sounds_ = nullptr;
  const WordForms* forms_ = nullptr;
  AlternativeWords original_;
  std::vector<AlternativeWords> alternatives_;
};

struct FitSettings {
  // An alternative is kept when its chance is at least `min_chance` and at least
  // `relative` times the best alternative's chance.
  float min_chance = 0.33f;
  // The same bar for an occurrence the reader read, whose chance comes from the ranker that
  // weighs its figures too.
  float reader_min_chance = 0.33f;
  float relative = 0.8f;
  // With the judge (fit/judge.h), an occurrence the reader read is judged by it, and these
  // bars are the judge's: an alternative is kept at `judge_min_chance` and within
  // `reader_relative` of the best. Without, the reader's ranker weighs it.
  bool judge = true;
  float judge_min_chance = 0.5f;
  // The same for an occurrence the reader read. Its ranker separates the alternatives more
  // surely, so the draw keeps only those close to the best: measured held out, 0.9 makes
  // CoInCo's and SWORDS' replacements 0.2-1.2 points more often acceptable than 0.8 at
  // the same coverage.
  float reader_relative = 0.9f;
  // The draw among kept alternatives is weighted by chance ^ sharpness.
  float sharpness = 3.0f;
  // An alternative that makes its stretch of the sentence more than this many powers of ten
  // less likely than the original does is never kept, whatever else speaks for it.
  float max_drop = 3.0f;
  // Measured pairs whose adjustment moves each chance (see LearnedPairs); none when null.
  // Must outlive the chooser.
  const LearnedPairs* pairs = nullptr;
};

// The settings for a thesaurus choice (0..3). The default files differ in how many of their
// alternatives suit a given sentence: Good lists every sense and part of speech, Best only
// the main ones. Each gets its own bar, so that Good still replaces about half of the words
// it knows and Best keeps to the surer ones; any other choice gets Best's bar. `pairs`
// (null or empty: none) are the learned failing pairs the chooser is to bar; they must
// outlive the chooser. With them each bar differs.
FitSettings FitSettingsFor(int thesaurus_choice, const LearnedPairs* pairs = nullptr);

// The chance that an alternative is acceptable, from its features; `adjustment` is added to
// the ranker's log-odds (a learned pair's, see LearnedPairs).
float AcceptableChance(const Features& f, float adjustment = 0);
// The same from the 3-gram and the reader's features together, by the ranker fitted on both.
float AcceptableChance(const Features& f, const ReaderFeatures& r, float adjustment = 0);

class ContextChooser : public AlternativeChooser {
 public:
  // `lm` and `seeds` must outlive the chooser.
  ContextChooser(const LanguageModel& lm, SeedSource& seeds, FitSettings settings = {});

  void BeginWord(std::string_view word, std::string_view value,
                 std::span<const std::string_view> alternatives,
                 const ThesaurusStore& store) override;
  uint32_t Choose(std::string_view text, size_t start, size_t length) override;
  // The kept alternatives, each weighted as the draw weighs it.
  void LastDraw(std::vector<WeightedAlternative>& out) const override;
  void UsePronunciations(const Pronunciations* sounds) override {
    scorer_.UsePronunciations(sounds);
  }
  void UseWordForms(const WordForms* forms) override {
    scorer_.UseWordForms(forms);
    forms_ = forms;
  }
  bool MeasuresChance() const override { return true; }
  float LastChance() const override { return chosen_chance_; }
  bool UsesReadings() const override { return true; }
  // With readings, an occurrence the reader read is judged (fit/judge.h; with
  // FitSettings::judge off, scored by the reader's ranker) over every alternative of the
  // entry, no 3-gram drop barring one; any other occurrence as without them.
  void UseReadings(const reader::Readings* readings) override { readings_ = readings; }

  // What the run's reading stage read of its sentences; nullptr when it had none.
  const reader::Readings* readings() const { return readings_; }

  // The alternatives the last Choose kept, best chance first (for spintax and tests).
  const std::vector<uint32_t>& kept() const { return kept_; }
  // The chance of the alternative the last Choose returned; 0 when it kept the word.
  float chosen_chance() const { return chosen_chance_; }
  // The chance the last Choose gave each alternative of the current word, by index.
  const std::vector<float>& chances() const { return chance_; }

 private:
  // Choose without recording the chosen alternative's chance.
  uint32_t Draw(std::string_view text, size_t start, size_t length);

  ContextScorer scorer_;
  SeedSource& seeds_;
  FitSettings settings_;
  std::vector<Features> features_;
  std::vector<ReaderFeatures> reader_features_;
  std::vector<float> chance_;
  std::vector<uint32_t> kept_;
  std::vector<float> adjustment_;  // per alternative of the current word: its learned pair's
  // The current word and its alternatives, for the judge's guards.
  std::string word_;
  std::vector<std::string_view> alternatives_;
  std::vector<Guards> guards_;
  std::vector<JudgeFeatures> judge_features_;
  const WordForms* forms_ = nullptr;
  float chosen_chance_ = 0;
  const reader::Readings* readings_ = nullptr;
};

}  // namespace sorvanel::fit

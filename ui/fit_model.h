// The window's language model for the context fit: looked for at start (so that the fit's
// check box can say when it is missing), read on the first fit-on run that gets as far as
// choosing an alternative, then kept for the life of the window; and its pronunciation
// dictionary for "a" and "an", read on the first Start.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "fit/context_chooser.h"
#include "fit/language_model.h"
#include "fit/learned_pairs.h"
#include "rewrite/article.h"
#include "rewrite/chooser.h"

namespace sorvanel {

class FitModel {
 public:
  explicit FitModel(std::string path = std::string(fit::kDefaultModelPath));

  const std::string& path() const { return path_; }
  // True when a file lies at the path; it may still turn out unreadable.
  bool present() const;
  bool loaded() const { return model_ != nullptr; }
  // The model, read on the first call. Throws fit::FitError when it cannot be read; a
  // later call tries again.
  const fit::LanguageModel& Get();
  // The fit's learned pairs in `folder` (the thesauri's), read on the first call and kept
  // for the life of the window; a file that cannot be used gives one warning on stderr and
  // no pairs.
  const fit::LearnedPairs& Pairs(const std::string& folder);

 private:
  std::string path_;
  std::unique_ptr<fit::LanguageModel> model_;
  std::optional<fit::LearnedPairs> pairs_;
};

// What a run's fit measured at every occurrence it gave an alternative: the alternatives of
// its word and the chance of each there, so that the review's tooltip and menu show the
// run's own figures rather than a second measurement of them.
class RunChances {
 public:
  // The chance of the alternative chosen at the occurrence that starts at `start` of the
  // working text; negative when the fit chose none there.
  float Chosen(uint32_t start) const;
  // The chance the run measured for each of `alternatives` (by index) at `start`; empty
  // when it measured none of them there.
  std::vector<float> Of(uint32_t start, std::span<const std::string_view> alternatives) const;
  bool empty() const { return occurrences_.empty(); }

 private:
  friend class WindowFitChooser;
  struct Occurrence {
    uint32_t start;
    float chance;    // of the alternative chosen
    uint32_t word;   // into words_
    uint32_t first;  // into chances_, one per alternative of the word
  };
  const Occurrence* Find(uint32_t start) const;
  std::vector<Occurrence> occurrences_;  // by start once taken
  std::vector<std::vector<std::string_view>> words_;  // views into the run's store
  std::vector<float> chances_;
};

// The context fit for one run of the window: reads the model when the run first asks for
// an alternative, so that a Start that does nothing (empty input, missing thesaurus) reads
// nothing either, and builds its chooser through the fit's factory. A model that cannot be
// read ends the run with its FitError. Keeps what it measured where it chose, for the review
// of the output.
class WindowFitChooser : public AlternativeChooser {
 public:
  // `model`, `seeds` and `pairs` (may be null) must outlive the chooser.
  WindowFitChooser(FitModel& model, SeedSource& seeds, int thesaurus, const fit::LearnedPairs* pairs)
      : model_(model), seeds_(seeds), thesaurus_(thesaurus), pairs_(pairs) {}

  void BeginWord(std::string_view word, std::string_view value,
                 std::span<const std::string_view> alternatives,
                 const ThesaurusStore& store) override;

  // What the run measured, ordered by occurrence; the chooser keeps nothing of it.
  RunChances TakeChances();
  uint32_t Choose(std::string_view text, size_t start, size_t length) override;
  void LastDraw(std::vector<WeightedAlternative>& out) const override {
    chooser_->LastDraw(out);
  }
  void UsePronunciations(const Pronunciations* sounds) override {
    sounds_ = sounds;
    if (chooser_) chooser_->UsePronunciations(sounds);
  }
  void UseWordForms(const WordForms* forms) override {
    forms_ = forms;
    if (chooser_) chooser_->UseWordForms(forms);
  }
  bool UsesReadings() const override { return true; }
  void UseReadings(const reader::Readings* readings) override {
    readings_ = readings;
    if (chooser_) chooser_->UseReadings(readings);
  }

 private:
  FitModel& model_;
  SeedSource& seeds_;
  int thesaurus_;
  const fit::LearnedPairs* pairs_;
  const Pronunciations* sounds_ = nullptr;
  const WordForms* forms_ = nullptr;
  const reader::Readings* readings_ = nullptr;
  std::unique_ptr<fit::ContextChooser> chooser_;
  RunChances chances_;
  bool word_recorded_ = false;  // the current word's alternatives are in chances_.words_
  std::vector<std::string_view> word_;
};

// The pronunciation dictionary, read on the first Get; one that cannot be used gives one
// warning on stderr, and the spelling rule is used for the life of the window.
class WindowPronunciations {
 public:
  explicit WindowPronunciations(std::string path = std::string(kDefaultPronunciationPath))
      : path_(std::move(path)) {}
  const Pronunciations* Get();

 private:
  std::string path_;
  std::optional<Pronunciations> sounds_;
};

}  // namespace sorvanel

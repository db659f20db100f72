// The window's language model for the context fit: looked for at start (so that the fit's
// check box can say when it is missing), read on the first fit-on run that gets as far as
// choosing an alternative, then kept for the life of the window; and its pronunciation
// dictionary for "a" and "an", read on the first Start.
#pragma once

#include <memory>
#include <optional>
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

// The context fit for one run of the window: reads the model when the run first asks for
// an alternative, so that a Start that does nothing (empty input, missing thesaurus) reads
// nothing either. A model that cannot be read ends the run with its FitError. Keeps the
// chance of every alternative it chose, for the review of the output.
class WindowFitChooser : public AlternativeChooser {
 public:
  // `model` and `seeds` must outlive the chooser.
  WindowFitChooser(FitModel& model, SeedSource& seeds, fit::FitSettings settings)
      : model_(model), seeds_(seeds), settings_(settings) {}

  void BeginWord(std::string_view word, std::string_view value,
                 std::span<const std::string_view> alternatives,
                 const ThesaurusStore& store) override;

  // An occurrence that got an alternative: where it starts in the working text, and the
  // chance of that alternative there.
  struct Chosen {
    uint32_t start;
    float chance;
  };
  // Every occurrence that got an alternative, in the order they were asked for.
  std::vector<Chosen> TakeChosen() { return std::move(chosen_); }
  uint32_t Choose(std::string_view text, size_t start, size_t length) override;
  void LastDraw(std::vector<WeightedAlternative>& out) const override {
    chooser_->LastDraw(out);
  }
  void UsePronunciations(const Pronunciations* sounds) override {
    sounds_ = sounds;
    if (chooser_) chooser_->UsePronunciations(sounds);
  }
  bool UsesReadings() const override { return true; }
  void UseReadings(const reader::Readings* readings) override {
    readings_ = readings;
    if (chooser_) chooser_->UseReadings(readings);
  }

 private:
  FitModel& model_;
  SeedSource& seeds_;
  fit::FitSettings settings_;
  const Pronunciations* sounds_ = nullptr;
  const reader::Readings* readings_ = nullptr;
  std::unique_ptr<fit::ContextChooser> chooser_;
  std::vector<Chosen> chosen_;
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

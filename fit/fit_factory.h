// The one place that builds a run's context fit from its settings: the chooser that scores and
// draws the alternatives, and the stage that reads the sentences with the masked model. The
// window's Start, its review menu and the command line all build through it, so that a
// choice, the chance a menu shows and the tooltip's come from one computation. Plain
// functions; what they return is used on one thread at a time.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "fit/context_chooser.h"
#include "fit/language_model.h"
#include "fit/learned_pairs.h"
#include "rewrite/random.h"

namespace sorvanel {
class Pronunciations;
class ThesaurusStore;
class WordForms;
namespace reader {
class ReadingModel;
class SentenceReader;
}  // namespace reader
}  // namespace sorvanel

namespace sorvanel::fit {

// What a run's fit is built from. `model` must be set; the others may be null (no learned
// pairs, no masked model). All must outlive what is built from them.
struct FitRecipe {
  const LanguageModel* model = nullptr;
  const LearnedPairs* pairs = nullptr;
  int thesaurus = 2;  // the thesaurus choice 0..3, whose bars the chooser takes
  const reader::ReadingModel* reader = nullptr;
};

// The chooser of a run with thesaurus `recipe.thesaurus`; `seeds` must outlive it. The run
// gives it its pronunciations, word forms and readings (AlternativeChooser's Use* calls).
std::unique_ptr<ContextChooser> MakeRunChooser(const FitRecipe& recipe, SeedSource& seeds);

// The stage that reads a run's sentences with `model` (which must outlive it), with the
// settings the chooser's ranker was fitted on.
std::unique_ptr<reader::SentenceReader> MakeSentenceReader(const reader::ReadingModel& model);

// One occurrence scored as a run scores it: [start, start + word.size()) of `text` is `word`,
// whose thesaurus entry is `value` with `alternatives`, of `store`. `sounds` and `forms` are
// what the run gives its chooser (null: none).
struct Occurrence {
  std::string_view text;
  size_t start = 0;
  std::string_view word;
  std::string_view value;
  std::span<const std::string_view> alternatives;
  const ThesaurusStore* store = nullptr;
  const Pronunciations* sounds = nullptr;
  const WordForms* forms = nullptr;
};

// The chance of every alternative of `occurrence` (by index) that the recipe's chooser gives
// there, the masked model's reading of the occurrence's sentence included when the recipe
// has one: what a run would have measured at that place. Throws what the model's reading
// throws.
std::vector<float> OccurrenceChances(const FitRecipe& recipe, const Occurrence& occurrence);

}  // namespace sorvanel::fit

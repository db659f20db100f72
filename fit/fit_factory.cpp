// Building the run's chooser and sentence reader, and scoring one occurrence as a run does.
#include "fit/fit_factory.h"

#include "reader/sentence_reader.h"
#include "rewrite/article.h"
#include "rewrite/reading_stage.h"

namespace sorvanel::fit {

std::unique_ptr<ContextChooser> MakeRunChooser(const FitRecipe& recipe, SeedSource& seeds) {
  return std::make_unique<ContextChooser>(*recipe.model, seeds,
                                          FitSettingsFor(recipe.thesaurus, recipe.pairs));
}

std::unique_ptr<reader::SentenceReader> MakeSentenceReader(const reader::ReadingModel& model) {
  return std::make_unique<reader::SentenceReader>(model, reader::RunReaderSettings());
}

std::vector<float> OccurrenceChances(const FitRecipe& recipe, const Occurrence& occurrence) {
  if (occurrence.alternatives.empty() || !occurrence.store) return {};
  // The draw does not matter here, only the chances measured before it.
  FixedSeedSource seeds(1);
  std::unique_ptr<ContextChooser> chooser = MakeRunChooser(recipe, seeds);
  // What the run gives its chooser before the first word, in the run's order.
  const Pronunciations spelling_rule;
  chooser->UsePronunciations(occurrence.sounds ? occurrence.sounds : &spelling_rule);
  chooser->UseWordForms(occurrence.forms);
  reader::Readings readings;
  if (recipe.reader) {
    std::unique_ptr<reader::SentenceReader> stage = MakeSentenceReader(*recipe.reader);
    const WordToRead word{occurrence.word, occurrence.alternatives};
    const OccurrenceToRead at{static_cast<uint32_t>(occurrence.start),
                              static_cast<uint32_t>(occurrence.word.size()), 0};
    if (stage->Read(occurrence.text, {&word, 1}, {&at, 1}, nullptr, readings)) {
      chooser->UseReadings(&readings);
    }
  }
  chooser->BeginWord(occurrence.word, occurrence.value, occurrence.alternatives, *occurrence.store);
  chooser->Choose(occurrence.text, occurrence.start, occurrence.word.size());
  return chooser->chances();
}

}  // namespace sorvanel::fit

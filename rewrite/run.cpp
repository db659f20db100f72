// The Start command and the rewrite run, told as its stages: take the text and scan it
// (loading the thesaurus on the way), choose the candidates, choose their replacements
// through the chooser, write the output, mark it.
//
// Substitution works on the words of the working text as the scan found them. A candidate
// replaces only whole words, in any letter case, and text that a replacement brought in is
// never searched again; so the final text follows from one decision per candidate (its
// replacement and whether only its first occurrence goes), applied in one pass at the end.
// Every replaced word becomes one span of the output, reported to the host for marking.
//
// The share draws its words at random, unless the chooser measures how likely each answer
// is to be acceptable (the context fit): then every word is tried, and the share keeps the
// occurrences with the highest chances among those the chooser replaced.
#include "rewrite/run.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "rewrite/article.h"
#include "rewrite/candidates.h"
#include "rewrite/chooser.h"
#include "rewrite/output.h"
#include "rewrite/reading_stage.h"
#include "rewrite/replacements.h"
#include "rewrite/spintax.h"
#include "rewrite/text_scan.h"
#include "thesaurus/loader.h"

namespace sorvanel {

namespace {

// The forms of the thesauri's words, read from the thesaurus folder by the first run.
const WordForms& FormsOf(RunEnvironment& env) {
  std::optional<WordForms>& forms = env.thesauri.forms;
  if (!forms) {
    std::string path(env.folder.empty() ? "./" : env.folder);
    if (path.back() != '/') path += '/';
    forms = WordForms::Read(path + std::string(kFormsFileName));
  }
  return *forms;
}

}  // namespace

StartResult Button4Click(RunHost& host, RunEnvironment& env) {
  if (host.input_is_empty()) return {StartOutcome::kEmptyInput, {}};
  host.set_start_enabled(false);
  const std::string path = ThesaurusFilePath(env.folder, host.thesaurus_choice());
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
    host.set_status(kStatusMissingThesaurus);
    host.set_start_enabled(true);
    return {StartOutcome::kMissingThesaurus, {}};
  }
  host.clear_output();
  try {
    return ReplaceSynonyms(host, env);
  } catch (...) {
    // Nothing stays locked after an error; the caller shows the message.
    host.set_start_enabled(true);
    throw;
  }
}

StartResult ReplaceSynonyms(RunHost& host, RunEnvironment& env) {
  StartResult result{StartOutcome::kCompleted, {}};
  Spintax* const spintax = env.spintax;
  if (spintax) spintax->Clear();
  auto cancel = [&]() {
    if (spintax) spintax->Clear();
    host.set_start_enabled(true);
    result.outcome = StartOutcome::kCancelled;
    return result;
  };

  const int share = host.share_choice();
  const int choice = host.thesaurus_choice();
  if (!IsThesaurusChoice(choice)) throw EngineError("no such thesaurus");

  ScannedText scanned;
  if (!TakeTextAndScan(host, env, choice, scanned)) return cancel();
  host.set_progress(0);
  result.stats.found_words = scanned.known().words.size();

  RandomChooser random_chooser(env.seeds);
  AlternativeChooser& chooser = env.chooser ? *env.chooser : random_chooser;
  const Pronunciations spelling_rule;
  const Pronunciations* sounds =
      env.pronunciations_source ? env.pronunciations_source() : env.pronunciations;
  const Pronunciations& pronunciations = sounds ? *sounds : spelling_rule;
  chooser.UsePronunciations(&pronunciations);
  const WordForms& forms = FormsOf(env);
  chooser.UseWordForms(&forms);
  // A chooser that measures chance orders the share: every word is a candidate, and of the
  // occurrences it replaces the share keeps the likeliest. At 100% all are kept, so the run
  // is the plain one.
  const bool by_chance = chooser.MeasuresChance() && share != kWholeShare;
  const std::optional<std::vector<uint32_t>> candidates =
      ChooseCandidates(host, env.seeds, by_chance ? kWholeShare : share, result.stats.found_words);
  if (!candidates) return cancel();
  result.stats.candidates = candidates->size();
  if (chooser.UsesReadings()) {
    chooser.UseReadings(nullptr);  // none from an earlier run
    if (env.reader && !ReadSentences(host, scanned, *candidates, *env.reader, chooser)) {
      return cancel();
    }
  }

  ReplacementPlan plan;
  const bool chosen =
      ChooseReplacements(host, scanned, *candidates, chooser, spintax, by_chance, plan, &forms);
  result.stats.unfitted = plan.unfitted;
  if (!chosen) return cancel();
  if (by_chance) KeepLikeliest(share, plan);
  if (plan.chance_count > 0) {
    result.stats.mean_chance = plan.chance_sum / static_cast<double>(plan.chance_count);
  }

  const bool with_spans = host.wants_spans();
  RewrittenText output =
      WriteOutput(scanned.text, scanned.occurrences(), plan, spintax, with_spans, pronunciations,
                  &forms);
  result.stats.replacements = output.replaced();
  result.stats.articles = output.articles;
  host.show_output(output.text());
  if (!MarkReplacements(host, output, plan.used_count, with_spans)) return cancel();

  if (spintax) spintax->SetText(std::move(scanned.text), sounds);
  host.set_status(kStatusDone);
  host.repaint_status();
  host.set_start_enabled(true);
  return result;
}

}  // namespace sorvanel

// The choice of the replacements, candidate by candidate, once per word or per occurrence.
#include "rewrite/replacements.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>

#include "rewrite/candidates.h"
#include "rewrite/run.h"
#include "thesaurus/loader.h"

namespace sorvanel {

namespace {

// A chooser asked per occurrence may be slow: the run pumps between its answers too.
constexpr uint32_t kOccurrencesPerPump = 256;

int ProgressOf(size_t i, size_t n) {
  if (n <= 1) return 100;  // one candidate: the only step is also the last
  return static_cast<int>(static_cast<double>(i) / static_cast<double>(n - 1) * 100.0);
}

// The values of the candidates a few steps on are scattered over the store: each is asked
// for from memory a few candidates before its turn.
class ValuesAhead {
 public:
  ValuesAhead(const ThesaurusStore& store, const KnownWords& known,
              const std::vector<uint32_t>& candidates)
      : store_(store), known_(known), candidates_(candidates) {}

  // Candidate i's turn has come.
  void At(size_t i) const {
    if (i + kAhead < candidates_.size()) {
      store_.PrefetchValue(known_.lines[candidates_[i + kAhead]]);
    }
  }

 private:
  static constexpr size_t kAhead = 8;
  const ThesaurusStore& store_;
  const KnownWords& known_;
  const std::vector<uint32_t>& candidates_;
};

// The occurrences of each word, in text order: word w's are at [first[w], first[w + 1]).
struct OccurrencesByWord {
  OccurrencesByWord(OccurrenceList& occurrences, size_t words) : first(words + 1, 0) {
    for (size_t k = 0; k < occurrences.size(); ++k) ++first[occurrences[k].id + 1];
    for (size_t i = 1; i <= words; ++i) first[i] += first[i - 1];
    order.resize(occurrences.size());
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    for (size_t k = 0; k < occurrences.size(); ++k) {
      order[fill[occurrences[k].id]++] = static_cast<uint32_t>(k);
    }
  }
  std::vector<uint32_t> first;
  std::vector<uint32_t> order;  // occurrence indices
};

// One run's choice: the candidates in turn, each asked of the chooser.
class ReplacementChoice {
 public:
  ReplacementChoice(RunHost& host, ScannedText& scanned, AlternativeChooser& chooser,
                    Spintax* spintax, bool by_chance, ReplacementPlan& plan,
                    const WordForms* forms)
      : host_(host),
        scanned_(scanned),
        chooser_(chooser),
        spintax_(spintax),
        plan_(plan),
        measures_chance_(chooser.MeasuresChance()),
        rules_(forms) {
    const size_t n = scanned.known().words.size();
    OccurrenceList& occurrences = scanned.occurrences();
    // The share keeps occurrences, not words: each is asked on its own.
    plan.per_word = chooser.SameForEveryOccurrence() && !by_chance;
    if (plan.per_word) {
      plan.by_word.assign(n, Decision{});
      if (spintax) plan.word_draw.assign(n, kNoIndex);
    } else {
      by_word_.emplace(occurrences, n);
      plan.by_occurrence.assign(occurrences.size(), kNoIndex);
      if (spintax) plan.occurrence_draw.assign(occurrences.size(), kNoIndex);
      if (by_chance) plan.chance.assign(occurrences.size(), 0.0f);
    }
  }

  bool Run(const std::vector<uint32_t>& candidates) {
    const KnownWords& known = scanned_.known();
    const ValuesAhead values_ahead(*scanned_.store, known, candidates);
    for (size_t i = 0; i < candidates.size(); ++i) {
      host_.pump();
      if (host_.cancelled()) return false;
      values_ahead.At(i);
      const uint32_t c = candidates[i];
      const std::string_view w = known.words[c];
      host_.set_progress(ProgressOf(i, candidates.size()));
      const std::string_view value = scanned_.store->ValueAt(known.lines[c]);
      bool first_only = false;
      if (!rules_.Admit(host_, w, value, items_, first_only)) continue;
      chooser_.BeginWord(w, value, items_, *scanned_.store);
      if (spintax_) spintax_->BeginWord(items_);
      if (plan_.per_word) {
        ChooseOnce(c, w, first_only);
      } else if (!ChoosePerOccurrence(c, w, first_only)) {
        return false;
      }
    }
    return true;
  }

 private:
  // The chooser's one answer for every occurrence of word c.
  void ChooseOnce(uint32_t c, std::string_view w, bool first_only) {
    const std::string_view replacement = items_[chooser_.Choose(scanned_.text, 0, 0)];
    Decision& d = plan_.by_word[c];
    if (spintax_) {
      chooser_.LastDraw(drawn_);
      plan_.word_draw[c] = spintax_->AddDraw(drawn_, /*shared=*/true);
    }
    d.used = plan_.used_count++;
    d.word_length = static_cast<uint32_t>(w.size());
    d.replacement_start = plan_.KeepBytes(replacement);
    d.replacement_length = static_cast<uint32_t>(replacement.size());
    plan_.first_only.push_back(first_only);
  }

  // The chooser asked for each occurrence of word c, or its first one only; an
  // alternative's bytes are kept once per word, however many occurrences take it.
  // False: cancelled.
  bool ChoosePerOccurrence(uint32_t c, std::string_view w, bool only_first) {
    OccurrenceList& occurrences = scanned_.occurrences();
    const OccurrencesByWord& by_word = *by_word_;
    const uint32_t word_used = plan_.used_count;
    record_of_.assign(items_.size(), kNoIndex);
    for (uint32_t p = by_word.first[c]; p < by_word.first[c + 1]; ++p) {
      if ((p - by_word.first[c]) % kOccurrencesPerPump == kOccurrencesPerPump - 1) {
        host_.pump();
        if (host_.cancelled()) return false;
      }
      const uint32_t k = by_word.order[p];
      const uint32_t j = chooser_.Choose(scanned_.text, occurrences[k].start, w.size());
      if (j >= items_.size()) {
        ++plan_.unfitted;
      } else {
        if (record_of_[j] == kNoIndex) {
          record_of_[j] = static_cast<uint32_t>(plan_.records.size());
          plan_.records.push_back(Decision{word_used, static_cast<uint32_t>(w.size()),
                                           plan_.KeepBytes(items_[j]),
                                           static_cast<uint32_t>(items_[j].size())});
        }
        plan_.by_occurrence[k] = record_of_[j];
        if (measures_chance_) KeepChance(k);
        if (spintax_) {
          chooser_.LastDraw(drawn_);
          plan_.occurrence_draw[k] = spintax_->AddDraw(drawn_, /*shared=*/false);
        }
      }
      if (only_first) break;
    }
    // A word none of whose occurrences took an alternative records no replacement.
    if (std::any_of(record_of_.begin(), record_of_.end(),
                    [](uint32_t r) { return r != kNoIndex; })) {
      ++plan_.used_count;
      plan_.first_only.push_back(false);  // the choice above already kept only the first
    }
    return true;
  }

  // The chance of the answer just given to occurrence k.
  void KeepChance(uint32_t k) {
    float chance = chooser_.LastChance();
    if (!(chance >= 0.0f)) chance = 0.0f;  // a NaN would break the order KeepLikeliest sorts by
    plan_.chance_sum += chance;
    ++plan_.chance_count;
    if (!plan_.chance.empty()) plan_.chance[k] = chance;
  }

  RunHost& host_;
  ScannedText& scanned_;
  AlternativeChooser& chooser_;
  Spintax* const spintax_;
  ReplacementPlan& plan_;
  const bool measures_chance_;
  CandidateRules rules_;
  std::optional<OccurrencesByWord> by_word_;  // asked per occurrence
  std::vector<std::string_view> items_;     // the alternatives of the candidate at hand
  std::vector<uint32_t> record_of_;         // per alternative: its record for this word
  std::vector<WeightedAlternative> drawn_;
};

}  // namespace

uint32_t ReplacementPlan::KeepBytes(std::string_view replacement) {
  if (replacement_bytes.size() + replacement.size() > std::numeric_limits<uint32_t>::max()) {
    throw EngineError("The chosen replacements reach 4 GB, more than the program handles");
  }
  const auto start = static_cast<uint32_t>(replacement_bytes.size());
  replacement_bytes += replacement;
  return start;
}

bool ChooseReplacements(RunHost& host, ScannedText& scanned,
                        const std::vector<uint32_t>& candidates, AlternativeChooser& chooser,
                        Spintax* spintax, bool by_chance, ReplacementPlan& plan,
                        const WordForms* forms) {
  host.set_status(kStatusReplacing);
  ReplacementChoice choice(host, scanned, chooser, spintax, by_chance, plan, forms);
  return choice.Run(candidates);
}

bool ReadSentences(RunHost& host, ScannedText& scanned, const std::vector<uint32_t>& candidates,
                   ReadingStage& stage, AlternativeChooser& chooser) {
  const KnownWords& known = scanned.known();
  std::vector<std::vector<std::string_view>> alternatives(candidates.size());
  std::vector<WordToRead> words(candidates.size());
  std::vector<uint32_t> word_of(known.words.size(), kNoIndex);
  for (size_t i = 0; i < candidates.size(); ++i) {
    const uint32_t c = candidates[i];
    SplitAlternatives(scanned.store->ValueAt(known.lines[c]), alternatives[i]);
    words[i] = WordToRead{known.words[c], alternatives[i]};
    word_of[c] = static_cast<uint32_t>(i);
  }
  std::vector<OccurrenceToRead> occurrences;
  OccurrenceList& list = scanned.occurrences();
  for (size_t k = 0; k < list.size(); ++k) {
    const uint32_t w = word_of[list[k].id];
    if (w == kNoIndex || alternatives[w].empty()) continue;
    occurrences.push_back(
        OccurrenceToRead{list[k].start, static_cast<uint32_t>(words[w].word.size()), w});
  }
  const reader::Readings* readings = stage.Read(host, scanned.text, words, occurrences);
  if (!readings) return false;
  chooser.UseReadings(readings);
  return true;
}

void KeepLikeliest(int share, ReplacementPlan& plan) {
  std::vector<uint32_t>& by_occurrence = plan.by_occurrence;
  // The bar: the chance of the last occurrence kept, and how many at the bar are kept.
  float bar = std::numeric_limits<float>::infinity();
  size_t kept_at_bar = 0;
  {
    std::vector<float> chances;
    chances.reserve(plan.chance_count);
    for (size_t k = 0; k < by_occurrence.size(); ++k) {
      if (by_occurrence[k] != kNoIndex) chances.push_back(plan.chance[k]);
    }
    const size_t keep = ShareTarget(share, chances.size());
    if (keep > 0) {
      const auto last = chances.begin() + static_cast<std::ptrdiff_t>(keep - 1);
      std::nth_element(chances.begin(), last, chances.end(), std::greater<float>());
      bar = *last;
      // Those before `last` are at least the bar; the ones above it are all kept.
      kept_at_bar = keep - static_cast<size_t>(std::count_if(chances.begin(), last,
                                                             [&](float c) { return c > bar; }));
    }
  }
  std::vector<bool> has_kept(plan.used_count, false);
  plan.chance_sum = 0;
  plan.chance_count = 0;
  for (size_t k = 0; k < by_occurrence.size(); ++k) {
    const uint32_t r = by_occurrence[k];
    if (r == kNoIndex) continue;
    const float chance = plan.chance[k];
    bool keep = chance > bar;
    if (!keep && chance == bar && kept_at_bar > 0) {
      keep = true;
      --kept_at_bar;
    }
    if (!keep) {
      by_occurrence[k] = kNoIndex;
      if (!plan.occurrence_draw.empty()) plan.occurrence_draw[k] = kNoIndex;
      continue;
    }
    has_kept[plan.records[r].used] = true;
    plan.chance_sum += chance;
    ++plan.chance_count;
  }
  std::vector<float>().swap(plan.chance);
  // The replacements still made, numbered again in their order.
  std::vector<uint32_t> renumbered(plan.used_count, kNoIndex);
  uint32_t used = 0;
  for (uint32_t u = 0; u < plan.used_count; ++u) {
    if (has_kept[u]) renumbered[u] = used++;
  }
  for (Decision& d : plan.records) d.used = renumbered[d.used];
  plan.used_count = used;
  plan.first_only.assign(used, false);
}

}  // namespace sorvanel

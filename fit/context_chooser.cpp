// Scoring alternatives in context and choosing among them.
#include "fit/context_chooser.h"

#include <algorithm>
#include <cmath>

#include "fit/ranker_weights.h"
#include "reader/sentence_reader.h"
#include "rewrite/run.h"
#include "thesaurus/text.h"

namespace sorvanel::fit {

// clang-format off
const char* const kFeatureNames[Features::kCount] = {
    "bias", "delta", "delta_left", "delta_right", "unigram", "rank", "log_n", "multiword",
    "unknown", "gap_to_best", "original_unknown", "context", "original_unigram", "mutual",
    "entry_size", "back_rank", "shared", "original_pmi_left", "original_pmi_right",
    "pmi_left", "pmi_right"};
const char* const kReaderFeatureNames[ReaderFeatures::kCount] = {
    "read_diff", "read_log_prob", "read_gap_to_best", "read_top", "read_rank",
    "read_similarity", "read_original", "read_pieces"};
// clang-format on

namespace {

// Bound on the summed log-probability differences. Losses are cut at -10 but gains at kClip / 2,
// so a large gain moves a chance less than an equally large loss.
constexpr float kClip = 10.0f;

float Clip(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }

bool IsSeparator(char c) { return c == ' ' || c == '-' || c == '_' || c == '\t'; }

// Cuts at blanks, hyphens and underscores, so "well-known" gives two ids. One part the model
// lacks, or no part at all, makes the whole text unknown; unigram and last are then not set here,
// so callers must test unknown before using them. The unigram is that of the first part only.
AlternativeWords WordsOf(const LanguageModel& lm, std::string_view text) {
  AlternativeWords w;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSeparator(text[i])) ++i;
    const size_t begin = i;
    while (i < text.size() && !IsSeparator(text[i])) ++i;
    if (i == begin) break;
    const int32_t id = IdOfTextWord(lm, text.substr(begin, i - begin));
    if (id == LanguageModel::kNoWord) w.unknown = true;
    // An unknown part is pushed too, so ids.size() still tells a multiword alternative from a
    // single word.
    w.ids.push_back(id);
  }
  if (w.ids.empty()) w.unknown = true;
  if (!w.unknown) {
    w.unigram = lm.LogProb(w.ids[0], LanguageModel::kNoWord, LanguageModel::kNoWord);
    w.last = w.ids.back();
  }
  return w;
}

}  // namespace

// Must run before Score for each new word. The entries keep the caller's order, so index k in
// Score and in the chooser is the index in `alternatives`.
void ContextScorer::BeginWord(std::string_view word, std::span<const std::string_view> alternatives,
                              const ThesaurusStore* store) {
  original_ = WordsOf(lm_, word);
  alternatives_.clear();
  for (std::string_view a : alternatives) {
    AlternativeWords w = WordsOf(lm_, a);
    // Score reads vowel only when sounds_ is set, so the pronunciations have to be in place before
    // this call.
    if (sounds_) w.vowel = sounds_->StartsWithVowelSound(Trim(a));
    if (store) {
      // A synonym pair that the thesaurus lists both ways shares a main sense.
      if (const auto line = store->NameLookup(Trim(a))) {
        const auto back = SplitAlternatives(store->ValueAt(*line));
        w.entry_size = std::log(1.0f + static_cast<float>(back.size()));
        size_t shared = 0;
        for (size_t i = 0; i < back.size(); ++i) {
          const std::string_view b = Trim(back[i]);
          // The first match counts: a word found at index 1 of 4 listed alternatives gets
          // back_rank 0.75, at index 0 it gets 1.
          if (!w.mutual && EqualsIgnoringCase(b, word)) {
            w.mutual = true;
            w.back_rank = 1.0f - static_cast<float>(i) / static_cast<float>(back.size());
          }
          for (std::string_view other : alternatives) {
            // The alternative is told from the others by its address, not its text, so it does not
            // count itself as shared.
            if (other.data() != a.data() && EqualsIgnoringCase(Trim(other), b)) ++shared;
          }
        }
        if (alternatives.size() > 1) {
          // With 5 alternatives, 2 of them found in this one's own entry, shared is 2 / 4 = 0.5. A
          // lone alternative has nothing to share with, and the test above avoids dividing by
          // zero.
          w.shared = static_cast<float>(shared) / static_cast<float>(alternatives.size() - 1);
        }
      }
    }
    alternatives_.push_back(std::move(w));
  }
}

ContextScorer::Sums ContextScorer::SequenceLogProb(const Context& c,
                                                   std::span<const int32_t> middle) const {
  // The sequence left[1] left[0] middle... right[0] right[1], scored from the middle on.
  int32_t seq[2 + 8 + 2];
  int n = 0;
  // left[0] is the nearest word, so the array is walked backwards to put the sequence in text
  // order.
  for (int i = c.n_left - 1; i >= 0; --i) seq[n++] = c.left[i];
  const int first = n;
  // The cap of 8 matches the size of seq; words of a longer alternative beyond it are not scored.
  for (size_t i = 0; i < middle.size() && i < 8; ++i) seq[n++] = middle[i];
  const int middle_end = n;
  for (int i = 0; i < c.n_right; ++i) seq[n++] = c.right[i];
  Sums sums;
  float sum = 0;
  // The left words are only conditions and add nothing to the sum. The right words are included
  // because a new middle changes how likely they are.
  for (int i = first; i < n; ++i) {
    if (i == middle_end) sums.middle = sum;
    const int32_t previous = i >= 1 ? seq[i - 1] : LanguageModel::kNoWord;
    const int32_t before = i >= 2 ? seq[i - 2] : LanguageModel::kNoWord;
    sum += lm_.LogProb(seq[i], previous, before);
  }
  // Without right context the loop never reaches middle_end, so the middle's sum is taken here.
  if (middle_end == n) sums.middle = sum;
  sums.total = sum;
  return sums;
}

// How much likelier a word is beside its neighbour than on its own: above 0 they attract, below 0
// they repel. The left side uses the first word of `w`, the right side its last, so `w` must be
// known to the model. A side without a neighbouring word keeps its default.
ContextScorer::Collocation ContextScorer::CollocationWith(const Context& c,
                                                          const AlternativeWords& w,
                                                          float right_unigram) const {
  constexpr int32_t kNone = LanguageModel::kNoWord;
  Collocation out;
  // The sentence markers are not words: a word's chance to open or close a sentence is
  // left to the sequence features.
  if (c.n_left > 0 && c.left[0] != lm_.SentenceStart()) {
    out.left = Clip(lm_.LogProb(w.ids[0], c.left[0], kNone) - w.unigram, -4, 4);
  }
  if (c.n_right > 0 && c.right[0] != lm_.SentenceEnd()) {
    out.right = Clip(lm_.LogProb(c.right[0], w.last, kNone) - right_unigram, -4, 4);
  }
  return out;
}

void ContextScorer::Score(std::string_view text, size_t start, size_t length,
                          std::vector<Features>& out) {
  const Context c = ContextAround(lm_, text, start, length);
  const size_t n = alternatives_.size();
  out.assign(n, Features{});
  const bool original_known = !original_.unknown;
  const Sums original = original_known ? SequenceLogProb(c, original_.ids) : Sums{};
  const bool right_word = c.n_right > 0 && c.right[0] != lm_.SentenceEnd();
  const float right_unigram =
      right_word ? lm_.LogProb(c.right[0], LanguageModel::kNoWord, LanguageModel::kNoWord) : 0;
  const Collocation original_pmi =
      original_known ? CollocationWith(c, original_, right_unigram) : Collocation{};
  // The article right before the word, which each alternative sees in its own form: the
  // left neighbour of the context, not one across a line break (the context stops there),
  // nor a label "a".
  bool article = sounds_ && c.n_left > 0 && (c.left[0] == a_ || c.left[0] == an_);
  if (article) {
    const ArticleAt at = ArticleBefore(text, start);
    article = at.length != 0 &&
              !(at.length == 1 && forms_ && forms_->FollowsNoArticle(text.substr(start, length)));
  }
  Context agreeing = c;
  float best_delta = -kClip;
  for (size_t k = 0; k < n; ++k) {
    const AlternativeWords& a = alternatives_[k];
    Features& f = out[k];
    f.value[0] = 1;
    f.value[5] = n > 1 ? static_cast<float>(k) / static_cast<float>(n - 1) : 0;
    f.value[6] = std::log(static_cast<float>(n));
    f.value[7] = a.ids.size() > 1 ? 1 : 0;
    f.value[8] = a.unknown ? 1 : 0;
    f.value[10] = original_known ? 0 : 1;
    f.value[11] = static_cast<float>(c.n_left + c.n_right) / 4.0f;
    f.value[12] = original_known ? original_.unigram / 5.0f : 0;
    f.value[13] = a.mutual ? 1 : 0;
    f.value[14] = a.entry_size;
    f.value[15] = a.back_rank;
    f.value[16] = a.shared;
    if (a.unknown || !original_known) continue;
    if (article) agreeing.left[0] = a.vowel ? an_ : a_;
    const Collocation pmi = CollocationWith(agreeing, a, right_unigram);
    f.value[17] = original_pmi.left;
    f.value[18] = original_pmi.right;
    f.value[19] = pmi.left;
    f.value[20] = pmi.right;
    const Sums sums = SequenceLogProb(agreeing, a.ids);
    const float total = sums.total - original.total;
    const float left = sums.middle - original.middle;
    f.value[1] = Clip(total, -kClip, kClip / 2);
    f.value[2] = Clip(left, -kClip, kClip / 2);
    f.value[3] = Clip(total - left, -kClip, kClip / 2);
    f.value[4] = Clip(a.unigram - original_.unigram, -6, 6);
    best_delta = std::max(best_delta, f.value[1]);
  }
  for (size_t k = 0; k < n; ++k) {
    if (alternatives_[k].unknown || !original_known) continue;
    out[k].value[9] = Clip(out[k].value[1] - best_delta, -kClip, 0);
  }
}

void ReaderFeaturesOf(std::span<const reader::AlternativeReading> readings,
                      float original_log_prob, std::vector<ReaderFeatures>& out) {
  const size_t n = readings.size();
  out.assign(n, ReaderFeatures{});
  float best = -1e30f;
  for (const reader::AlternativeReading& r : readings) best = std::max(best, r.log_prob);
  // Natural logs, clipped and scaled to a few units.
  for (size_t k = 0; k < n; ++k) {
    const reader::AlternativeReading& r = readings[k];
    ReaderFeatures& f = out[k];
    f.value[0] = Clip(r.log_prob_diff, -12, 6) / 4;
    f.value[1] = Clip(r.log_prob, -20, 0) / 10;
    f.value[2] = Clip(r.log_prob - best, -12, 0) / 4;
    f.value[3] = r.rank == 1 ? 1 : 0;
    f.value[4] = n > 1 ? static_cast<float>(r.rank - 1) / static_cast<float>(n - 1) : 0;
    f.value[5] = r.similarity;
    f.value[6] = Clip(original_log_prob, -20, 0) / 10;
    f.value[7] = r.pieces > 1 ? 1 : 0;
  }
}

FitSettings FitSettingsFor(int thesaurus_choice, const LearnedPairs* pairs) {
  // Measured on the annotated development sets: the bar where each file keeps its balance
  // of replaced words and acceptable replacements. The learned pairs move many chances, most
  // of the failing ones under the bar, so each file has a bar for a run with them.
  static constexpr float kMinChance[] = {0.30f, 0.39f, 0.36f, 0.39f};
  static constexpr float kMinChanceWithPairs[] = {0.25f, 0.37f, 0.34f, 0.37f};
  const bool with_pairs = pairs && !pairs->empty();
  FitSettings settings;
  settings.pairs = with_pairs ? pairs : nullptr;
  const int choice = thesaurus_choice >= 0 && thesaurus_choice < 4 ? thesaurus_choice : 2;
  settings.min_chance = with_pairs ? kMinChanceWithPairs[choice] : kMinChance[choice];
  // The reader's bars, measured fitted on one part of the sets and checked on the other:
  // Best replaces about a third of CoInCo's annotated words, Good about half. Better and
  // SynContent, unmeasured, take Best's.
  static constexpr float kReaderMinChance[] = {0.37f, 0.45f, 0.45f, 0.45f};
  settings.reader_min_chance = kReaderMinChance[choice];
  // The judge's bars, measured held out (tools/fit-trainer/judge_train.py): Best replaces
  // about 30% of CoInCo's annotated words, some 75% of them acceptably; Good about 49%, so
  // that at a share of 60% it still replaces about 30% of them, some 81% acceptably.
  static constexpr float kJudgeMinChance[] = {0.30f, 0.35f, 0.35f, 0.35f};
  settings.judge_min_chance = kJudgeMinChance[choice];
  return settings;
}

// A logistic model: the adjustment joins the weighted sum before the curve, so a sum of 0 gives
// 0.5. The weights go by feature index, so the order of the features must match theirs.
float AcceptableChance(const Features& f, float adjustment) {
  float z = adjustment;
  for (int i = 0; i < Features::kCount; ++i) z += kRankerWeights[i] * f.value[i];
  return 1.0f / (1.0f + std::exp(-z));
}

float AcceptableChance(const Features& f, const ReaderFeatures& r, float adjustment) {
  float z = adjustment;
  for (int i = 0; i < Features::kCount; ++i) z += kReaderRankerWeights[i] * f.value[i];
  for (int i = 0; i < ReaderFeatures::kCount; ++i) {
    z += kReaderRankerWeights[Features::kCount + i] * r.value[i];
  }
  return 1.0f / (1.0f + std::exp(-z));
}

ContextChooser::ContextChooser(const LanguageModel& lm, SeedSource& seeds, FitSettings settings)
    : scorer_(lm), seeds_(seeds), settings_(settings) {}

void ContextChooser::BeginWord(std::string_view word, std::string_view,
                               std::span<const std::string_view> alternatives,
                               const ThesaurusStore& store) {
  scorer_.BeginWord(word, alternatives, &store);
  word_.assign(word);
  alternatives_.assign(alternatives.begin(), alternatives.end());
  adjustment_.assign(alternatives.size(), 0.0f);
  if (settings_.pairs && !settings_.pairs->empty()) {
    for (size_t k = 0; k < alternatives.size(); ++k) {
      adjustment_[k] = settings_.pairs->Adjustment(word, alternatives[k]);
    }
  }
}

uint32_t ContextChooser::Choose(std::string_view text, size_t start, size_t length) {
  const uint32_t chosen = Draw(text, start, length);
  // kKeep is no index into chance_, so it is tested first.
  chosen_chance_ = chosen == kKeep ? 0.0f : chance_[chosen];
  return chosen;
}

uint32_t ContextChooser::Draw(std::string_view text, size_t start, size_t length) {
  scorer_.Score(text, start, length, features_);
  const size_t n = features_.size();
  chance_.resize(n);
  float best = 0;
  const std::span<const reader::AlternativeReading> read =
      readings_ ? readings_->At(start) : std::span<const reader::AlternativeReading>{};
  const bool by_reader = !read.empty() && read.size() == n;
  if (by_reader) {
    ReaderFeaturesOf(read, readings_->OriginalLogProb(start), reader_features_);
    if (settings_.judge) {
      // The judge weighs the learned pair as one figure among the others, fitted on other
      // documents' labels than the pair's own.
      GuardsOf(text, start, length, word_, alternatives_, forms_, guards_);
      JudgeFeaturesOf(features_, reader_features_, guards_, adjustment_, *readings_, start,
                      judge_features_);
      for (size_t k = 0; k < n; ++k) {
        chance_[k] = Barred(guards_[k]) ? 0.0f : JudgeChance(judge_features_[k]);
        best = std::max(best, chance_[k]);
      }
    } else {
      // The learned pairs are left out: measured on held-out sets, with the reader's figures
      // they raise CoInCo's share of acceptable replacements by about 3 points but lower the
      // surest 40% of SWORDS' and LS07's by 1-4.
      for (size_t k = 0; k < n; ++k) {
        chance_[k] = AcceptableChance(features_[k], reader_features_[k]);
        best = std::max(best, chance_[k]);
      }
    }
  }
  const float min_chance =
      by_reader ? (settings_.judge ? settings_.judge_min_chance : settings_.reader_min_chance)
                : settings_.min_chance;
  const float relative = by_reader ? settings_.reader_relative : settings_.relative;
  for (size_t k = 0; k < n && !by_reader; ++k) {
    const Features& f = features_[k];
    const bool scored = f.value[8] == 0 && f.value[10] == 0;  // both words known to the model
    const float adjustment = k < adjustment_.size() ? adjustment_[k] : 0.0f;
    chance_[k] = scored && f.value[1] < -settings_.max_drop ? 0 : AcceptableChance(f, adjustment);
    best = std::max(best, chance_[k]);
  }
  kept_.clear();
  for (size_t k = 0; k < n; ++k) {
    if (chance_[k] >= min_chance && chance_[k] >= relative * best) {
      kept_.push_back(static_cast<uint32_t>(k));
    }
  }
  std::stable_sort(kept_.begin(), kept_.end(),
                   [&](uint32_t a, uint32_t b) { return chance_[a] > chance_[b]; });
  if (kept_.empty()) return kKeep;
  if (kept_.size() == 1) return kept_[0];
  // A weighted draw: the generator's draw over a fine grid of the summed weights.
  double total = 0;
  for (uint32_t k : kept_) total += std::pow(static_cast<double>(chance_[k]), settings_.sharpness);
  constexpr uint32_t kGrid = 1u << 20;
  const double target = (RandomDraw(seeds_, kGrid) + 0.5) / kGrid * total;
  double sum = 0;
  for (uint32_t k : kept_) {
    sum += std::pow(static_cast<double>(chance_[k]), settings_.sharpness);
    if (target < sum) return k;
  }
  return kept_.back();
}

// Describes the latest Draw, so it must be read before the next Choose. The weights are not
// normalised, and the list is empty when the word was kept.
void ContextChooser::LastDraw(std::vector<WeightedAlternative>& out) const {
  out.clear();
  for (uint32_t k : kept_) {
    const double weight =
        kept_.size() == 1 ? 1.0 : std::pow(static_cast<double>(chance_[k]), settings_.sharpness);
    out.push_back(WeightedAlternative{k, static_cast<float>(weight)});
  }
}

}  // namespace sorvanel::fit

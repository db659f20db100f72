// The judge's features and its chance.
#include "fit/judge.h"

#include <algorithm>
#include <cmath>

#include "fit/judge_weights.h"
#include "reader/sentence_reader.h"
#include "thesaurus/text.h"
#include "thesaurus/word_forms.h"

namespace sorvanel::fit {

// clang-format off
const char* const kJudgeOwnFeatureNames[JudgeFeatures::kOwn] = {
    // the masked reading: the alternative at the word's [MASK]s
    "masked_log_prob", "masked_gap_to_best", "masked_from_mean", "masked_top", "masked_diff",
    // the masked slot itself: how likely the original is there, how sure the model is of
    // its likeliest piece, how far the original is from that one, and how much of the
    // slot's probability the whole entry takes, alone and against the original's
    "original_masked", "slot_top", "original_from_top", "entry_mass", "entry_over_original",
    // the guards and the learned pair
    "same_lemma", "particle_after", "pair", "pair_listed"};
// clang-format on

const char* JudgeFeatureName(int index) {
  if (index < Features::kCount) return kFeatureNames[index];
  if (index < kJudgeOwnAt) return kReaderFeatureNames[index - Features::kCount];
  return kJudgeOwnFeatureNames[index - kJudgeOwnAt];
}

namespace {

float Clip(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }

// Words that, right after a verb, make one phrasal verb with it ("write down", "find out",
// "give up"). Prepositions that as often begin a phrase of their own ("in", "on", "at") are
// not among them.
constexpr std::string_view kParticles[] = {"up",    "down",  "out",   "off",     "away",
                                           "back",  "over",  "around", "about",  "through",
                                           "along", "aside", "apart",  "forward", "together"};

bool IsWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The word right after [start, start + length), across blanks only; empty when a mark or
// the end comes first.
std::string_view NextWord(std::string_view text, size_t end) {
  size_t i = end;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const size_t begin = i;
  while (i < text.size() && IsWordByte(text[i])) ++i;
  return text.substr(begin, i - begin);
}

bool SharesLemma(std::string_view word, std::string_view alternative, const WordForms* forms) {
  if (EqualsIgnoringCase(word, alternative)) return true;
  if (!forms) return false;
  bool shared = false;
  // The word's bases, with the word itself (a base is no form of itself).
  auto is_base_of_word = [&](std::string_view b) {
    if (EqualsIgnoringCase(b, word)) return true;
    bool found = false;
    forms->ForEachBase(word, [&](std::string_view wb) { found = found || EqualsIgnoringCase(wb, b); });
    return found;
  };
  if (is_base_of_word(alternative)) return true;
  forms->ForEachBase(alternative, [&](std::string_view ab) { shared = shared || is_base_of_word(ab); });
  return shared;
}

}  // namespace

void GuardsOf(std::string_view text, size_t start, size_t length, std::string_view word,
              std::span<const std::string_view> alternatives, const WordForms* forms,
              std::vector<Guards>& out) {
  out.assign(alternatives.size(), Guards{});
  const std::string_view next = NextWord(text, start + length);
  bool particle = false;
  for (std::string_view p : kParticles) particle = particle || EqualsIgnoringCase(next, p);
  for (size_t k = 0; k < alternatives.size(); ++k) {
    const std::string_view a = Trim(alternatives[k]);
    out[k].same_lemma = SharesLemma(word, a, forms);
    // An alternative that brings its own particle ("jot down") still parts the verb from
    // the one in the text; either way the pair reads as a phrasal verb no longer.
    out[k].particle_after = particle;
  }
}

void JudgeFeaturesOf(std::span<const Features> plain, std::span<const ReaderFeatures> read,
                     std::span<const Guards> guards, std::span<const float> pairs,
                     const reader::Readings& readings, size_t start,
                     std::vector<JudgeFeatures>& out) {
  const size_t n = plain.size();
  out.assign(n, JudgeFeatures{});
  const std::span<const reader::AlternativeReading> alternatives = readings.At(start);
  const float original = readings.OriginalMaskedLogProb(start);
  const float top = readings.MaskedTopLogProb(start);
  float best = -1e30f;
  double mean = 0;
  double mass = 0;
  for (const reader::AlternativeReading& r : alternatives) {
    best = std::max(best, r.masked_log_prob);
    mean += r.masked_log_prob;
    mass += std::exp(static_cast<double>(r.masked_log_prob));
  }
  if (!alternatives.empty()) mean /= static_cast<double>(alternatives.size());
  const float entry_mass =
      mass > 0 ? static_cast<float>(std::log(mass)) : -20.0f;
  constexpr int kReadAt = Features::kCount;
  for (size_t k = 0; k < n; ++k) {
    JudgeFeatures& f = out[k];
    std::copy(std::begin(plain[k].value), std::end(plain[k].value), f.value);
    if (k < read.size()) {
      std::copy(std::begin(read[k].value), std::end(read[k].value), f.value + kReadAt);
    }
    float* own = f.value + kJudgeOwnAt;
    if (k < alternatives.size()) {
      const float m = alternatives[k].masked_log_prob;
      own[0] = Clip(m, -20, 0) / 10;
      own[1] = Clip(m - best, -12, 0) / 4;
      own[2] = Clip(m - static_cast<float>(mean), -12, 12) / 4;
      own[3] = m >= best ? 1 : 0;
      own[4] = Clip(m - original, -12, 6) / 4;
    }
    own[5] = Clip(original, -20, 0) / 10;
    own[6] = Clip(top, -20, 0) / 10;
    own[7] = Clip(original - top, -12, 0) / 4;
    own[8] = Clip(entry_mass, -20, 0) / 10;
    own[9] = Clip(entry_mass - original, -12, 12) / 4;
    if (k < guards.size()) {
      own[10] = guards[k].same_lemma ? 1 : 0;
      own[11] = guards[k].particle_after ? 1 : 0;
    }
    const float pair = k < pairs.size() ? pairs[k] : 0.0f;
    own[12] = Clip(pair, -3, 3);
    own[13] = pair != 0 ? 1 : 0;
  }
}

float JudgeChance(const JudgeFeatures& f) {
  float z = 0;
  for (int i = 0; i < JudgeFeatures::kCount; ++i) z += kJudgeWeights[i] * f.value[i];
  return 1.0f / (1.0f + std::exp(-z));
}

}  // namespace sorvanel::fit

// The judge: for one occurrence and one alternative of its entry, the probability that a
// reader accepts the alternative there. It weighs everything the fit knows of the occurrence:
// the 3-gram figures, the masked model's readings with the word in place and with its pieces
// masked, how the entry as a whole fits the masked slot, what annotators made of the pair
// elsewhere, and two guards that so little training data cannot teach on its own (an
// alternative that is a form of the word's own lemma, and a verb whose particle follows it).
// A logistic model fitted by tools/fit-trainer/judge_train.py on the annotated development
// sets and calibrated there; its weights are fit/judge_weights.h.
//
// The judge decides whether an occurrence is replaced at all (no alternative at its bar: the
// word stays), which alternative, which replacements the share keeps (the surest), and which
// are doubtful (fit/doubt.h).
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "fit/features.h"

namespace sorvanel {
class WordForms;
}  // namespace sorvanel

namespace sorvanel::reader {
class Readings;
}  // namespace sorvanel::reader

namespace sorvanel::fit {

struct JudgeFeatures {
  // The 3-gram features, the reader's, then its own (kJudgeOwnFeatureNames).
  static constexpr int kOwn = 14;
  static constexpr int kCount = Features::kCount + ReaderFeatures::kCount + kOwn;
  float value[kCount] = {};
};

// Where the judge's own features begin, after the 3-gram and the reader's.
inline constexpr int kJudgeOwnAt = Features::kCount + ReaderFeatures::kCount;

// The names of the judge's own features, and of any of its features by index (the 3-gram
// ones, the reader's, then its own), for the trainer's output.
extern const char* const kJudgeOwnFeatureNames[JudgeFeatures::kOwn];
const char* JudgeFeatureName(int index);

// The index of the learned pair's adjustment among the judge's features: the trainer fills
// it from the other folds' labels, so that a pair's own labels never judge it.
inline constexpr int kJudgePairFeature = kJudgeOwnAt + 12;

// What the guards find of one alternative at one occurrence.
struct Guards {
  bool same_lemma = false;     // a form of the word's own lemma ("opened" -> "open")
  bool particle_after = false; // a particle follows the word ("write down"): the alternative
                               // would part the verb from it
};

// True when a guard bars the alternative outright, whatever the judge would give it: measured
// held out, barring each raised the share of acceptable replacements on every annotated set
// (by 0.1-0.5 point: they are rare there, and common in a writer's text).
inline bool Barred(const Guards& g) { return g.same_lemma || g.particle_after; }

// The guards of every alternative of `word` at [start, start + length) of `text`. `forms`
// may be null (a thesaurus folder without its forms file): only spelling then tells a form.
void GuardsOf(std::string_view text, size_t start, size_t length, std::string_view word,
              std::span<const std::string_view> alternatives, const WordForms* forms,
              std::vector<Guards>& out);

// Fills `out` with one entry per alternative: `plain`, `read` and `guards` per alternative,
// the occurrence's readings at `start` from `readings`, and per alternative the learned
// pair's adjustment (`pairs`, empty: none).
void JudgeFeaturesOf(std::span<const Features> plain, std::span<const ReaderFeatures> read,
                     std::span<const Guards> guards, std::span<const float> pairs,
                     const reader::Readings& readings, size_t start,
                     std::vector<JudgeFeatures>& out);

// The probability that a reader accepts the alternative, from its features.
float JudgeChance(const JudgeFeatures& f);

}  // namespace sorvanel::fit

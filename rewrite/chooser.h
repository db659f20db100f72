// The seam between the run and the choice of an alternative: for every candidate the run
// tells the chooser the word and its alternatives, then asks it once for every occurrence it
// is about to replace which alternative that occurrence gets, or whether it stays. The
// random chooser is the plain draw; the context fit (fit/) implements the same interface.
// A chooser is used by one run at a time, on the run's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "rewrite/random.h"
#include "thesaurus/store.h"

namespace sorvanel {

class Pronunciations;

namespace reader {
class Readings;
}  // namespace reader

// An alternative that a draw was made among, with its weight in that draw.
struct WeightedAlternative {
  uint32_t index = 0;  // into the alternatives of the current word
  float weight = 1;
};

class AlternativeChooser {
 public:
  // Choose's answer for an occurrence that stays as it stands.
  static constexpr uint32_t kKeep = std::numeric_limits<uint32_t>::max();

  virtual ~AlternativeChooser() = default;

  // A new candidate: `word` as the scan found it first, its thesaurus `value`, the value's
  // alternatives (at least one) and the store they come from. The views stay valid until
  // the next BeginWord.
  virtual void BeginWord(std::string_view word, std::string_view value,
                         std::span<const std::string_view> alternatives,
                         const ThesaurusStore& store) = 0;

  // The alternative for the occurrence [start, start + length) of `text`, the working text
  // before any replacement: an index into the alternatives of the current word, or kKeep.
  virtual uint32_t Choose(std::string_view text, size_t start, size_t length) = 0;

  // The alternatives that the last Choose drew its answer from, with their weights: what
  // it might have answered. Empty when it answered kKeep. Spintax writes them, and the
  // versions drawn from a spintax draw among them with these weights.
  virtual void LastDraw(std::vector<WeightedAlternative>& out) const = 0;

  // True when every occurrence of a word gets the answer that its first one got; the run
  // then asks once per word and applies that answer to all of its occurrences.
  virtual bool SameForEveryOccurrence() const { return false; }

  // The sounds the run's "a" and "an" follow, given before the first BeginWord of a run and
  // valid until it ends: a chooser that weighs an alternative in its sentence weighs it
  // after the article it will take there.
  virtual void UsePronunciations(const Pronunciations*) {}
  // The forms of the thesaurus's words, given and valid as the sounds are: a lone "a" before
  // a word that no article goes before is a label, and such a chooser leaves it as it stands.
  virtual void UseWordForms(const WordForms*) {}

  // True when the chooser measures, with every alternative it answers, the chance that the
  // alternative is acceptable there (LastChance). The share then keeps the occurrences
  // whose answers have the highest chances, instead of drawing words at random.
  virtual bool MeasuresChance() const { return false; }

  // The chance, from 0 to 1, that the last Choose's answer is acceptable where it stands;
  // 0 when it answered kKeep or the chooser measures no chance.
  virtual float LastChance() const { return 0; }

  // True when the chooser uses what a reading stage (rewrite/reading_stage.h) reads of the
  // sentences; the run then reads them, when it has a stage, after the scan and before the
  // first BeginWord, and hands the readings over through UseReadings.
  virtual bool UsesReadings() const { return false; }

  // The readings of the run's occurrences (nullptr: none), valid until the run ends.
  virtual void UseReadings(const reader::Readings*) {}
};

// The plain draw: one alternative per word, drawn uniformly when the value holds a "|"
// bar (the generator re-seeded before the draw), the value's only item otherwise; every
// occurrence of the word gets it.
class RandomChooser : public AlternativeChooser {
 public:
  explicit RandomChooser(SeedSource& seeds) : seeds_(seeds) {}

  void BeginWord(std::string_view word, std::string_view value,
                 std::span<const std::string_view> alternatives,
                 const ThesaurusStore& store) override;
  uint32_t Choose(std::string_view, size_t, size_t) override { return chosen_; }
  void LastDraw(std::vector<WeightedAlternative>& out) const override;
  bool SameForEveryOccurrence() const override { return true; }

 private:
  SeedSource& seeds_;
  uint32_t chosen_ = 0;
  uint32_t drawn_among_ = 1;  // the number of alternatives the draw was made among
};

}  // namespace sorvanel

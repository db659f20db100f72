// The --report of sorvanel-cli: one JSON object a line for every occurrence a run replaced,
// with its place in the output, the original, the replacement, the alternatives the run
// drew among (with their chances when the context fit chose them), whether the replacement
// is doubtful and the article it changed before the word, if any. The colour output takes
// its doubtful marks from the same notes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rewrite/chooser.h"
#include "rewrite/host.h"

namespace sorvanel::fit {
class ContextChooser;
}

namespace sorvanel::cli {

// A chooser that lets another choose and notes, for every occurrence that gets an
// alternative, what was drawn among. The run asks it as it would ask the other, and the
// other's answers and draws stay what they were.
class ReportingChooser : public AlternativeChooser {
 public:
  // `inner` chooses; `fit` is the same chooser when it is the context fit, whose chances
  // of every alternative are noted, and nullptr otherwise. The chance of each answer is
  // noted whenever `inner` measures one. Both must outlive this chooser.
  ReportingChooser(AlternativeChooser& inner, const fit::ContextChooser* fit);

  void BeginWord(std::string_view word, std::string_view value,
                 std::span<const std::string_view> alternatives,
                 const ThesaurusStore& store) override;
  uint32_t Choose(std::string_view text, size_t start, size_t length) override;
  void LastDraw(std::vector<WeightedAlternative>& out) const override;
  bool SameForEveryOccurrence() const override { return inner_.SameForEveryOccurrence(); }
  void UsePronunciations(const Pronunciations* sounds) override {
    inner_.UsePronunciations(sounds);
  }
  void UseWordForms(const WordForms* forms) override { inner_.UseWordForms(forms); }
  bool MeasuresChance() const override { return inner_.MeasuresChance(); }
  float LastChance() const override { return inner_.LastChance(); }
  bool UsesReadings() const override { return inner_.UsesReadings(); }
  void UseReadings(const reader::Readings* readings) override { inner_.UseReadings(readings); }

  // Forgets the notes of the last run.
  void Clear();

  // One answer noted: the occurrence (its start is unknown when the answer holds for every
  // occurrence of the word), its length in the text, the chance of the answer (negative:
  // no chance measured) and the alternatives drawn among, best first, with their chances
  // (negative: no chance known).
  struct Drawn {
    uint32_t alternative;  // into the word's alternatives
    float chance;
  };
  struct Answer {
    size_t start;
    size_t length;
    uint32_t word;
    uint32_t chosen;
    float chance;
    uint32_t first_drawn;  // into drawn()
    uint32_t drawn_count;
  };
  const std::vector<Answer>& answers() const { return answers_; }
  std::span<const Drawn> drawn(const Answer& answer) const {
    return {drawn_.data() + answer.first_drawn, answer.drawn_count};
  }
  std::string_view alternative(uint32_t word, uint32_t index) const;
  bool has_chances() const { return fit_ != nullptr; }
  // True when the chooser measures the chance of its answers: only then can one be
  // doubtful.
  bool measures_chance() const { return inner_.MeasuresChance(); }
  // True when the answer's chance, measured, is under the bar of fit::Doubtful.
  bool Doubtful(const Answer& answer) const;

 private:
  AlternativeChooser& inner_;
  const fit::ContextChooser* fit_;
  size_t word_length_ = 0;
  std::vector<uint32_t> word_first_;  // per word, its first alternative in alternatives_
  std::vector<std::string> alternatives_;
  std::vector<Answer> answers_;
  std::vector<Drawn> drawn_;
  std::vector<WeightedAlternative> draw_;
};

// What one input's run gave, as the report reads it.
struct ReportInput {
  std::string_view name;              // as messages show it
  std::string_view text;              // the working text the run read (CR LF after every line)
  std::string_view output;            // the output as the run showed it (CR LF after every line)
  std::span<const Span> spans;        // as the run marked them, one call after another
  std::span<const size_t> mark_ends;  // the end in `spans` of each call's spans
  bool color = false;  // the output goes out with ESC[34m ... ESC[0m, ESC[34;4m when doubtful
};

// A mark of the output in text order, matched with what the run did there: the replacement
// of an answered occurrence, or the "a" or "an" the run changed before the word of the next
// mark, which is marked with its word but answered by no choice.
struct MatchedMark {
  size_t start;  // in the output as the run showed it
  size_t length;
  size_t text_start;  // of what stood there in the working text
  size_t text_length;
  uint32_t answer;  // into the chooser's answers(); kArticle for an article
  bool doubtful;    // the replacement, or the article's word, is doubtful
  static constexpr uint32_t kArticle = static_cast<uint32_t>(-1);
};

// The marks of `input` in text order, each matched with its answer among the chooser's
// notes. Throws std::logic_error when the notes and the marks do not go together.
std::vector<MatchedMark> MatchMarks(const ReportInput& input, const ReportingChooser& chooser);

// The starts, in the output as the run showed it and in increasing order, of the marks that
// are doubtful: what the colour output underlines. Empty when the chooser measures no chance.
std::vector<size_t> DoubtfulMarks(const ReportInput& input, const ReportingChooser& chooser);

// Writes one line per replaced occurrence of `input` to `out`, in text order: its byte
// offset and length in the output as written to stdout, the original, the replacement and
// the alternatives, whether it is doubtful when the chooser measures chances; when the run
// changed the "a" or "an" before it, the article's offset, length, original and replacement
// too, so that the text can be rebuilt from the output and
// the report. Returns false when a line could not be written.
bool WriteReport(std::FILE* out, const ReportInput& input, const ReportingChooser& chooser);

}  // namespace sorvanel::cli

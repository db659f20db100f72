// The reader's stage of the run: every sentence that holds an occurrence the run is about to
// choose for is read by the masked language model in one pass, and every occurrence gets,
// for every alternative of its word, what the model thinks of the alternative there. The
// stage sits between the scan and the choice (rewrite/reading_stage.h); its readings go to
// the chooser. A SentenceReader is used by one run at a time.
//
// The rules, all in terms of the model's pieces:
// - A sentence ends after ".", "!" or "?" (with any closing quotes and brackets) that a blank
//   or a line end follows, and at every line break; a full stop after a letter with a blank
//   and a lower-case letter after it ends an abbreviation ("Corp. said"), not a sentence.
// - An occurrence's pieces are those whose bytes overlap it. When the first of them starts
//   before the occurrence or the last ends after it (the occurrence is not a whole number of
//   pieces), or it has none, the occurrence gets no reading.
// - A pass reads a window of its sentence, so that a long sentence costs what the same
//   words cost in sentences (ReaderSettings::window_pieces, W). A sentence of at most W
//   pieces is read whole. A longer one's occurrences, in order, are grouped while a group
//   spans at most W - 2 * (W / 8) pieces, and each group is read in the window of W pieces
//   centred on it, moved inward at the sentence's ends: W / 8 pieces of context at least on
//   either side where the sentence has them. Its masked passes each read the window of
//   masked_window_pieces centred on their [MASK]s, moved inward likewise. A window grows to
//   hold a longer occurrence with its margins, up to max_positions - 2 pieces (L); an
//   occurrence of more than L / 2 pieces gets no reading.
// - The pass is unmasked. The original's log-probability is the mean of its pieces'
//   log-probabilities, each at its own position. An alternative of one piece gets its
//   log-probability at the original's first piece. An alternative of several pieces (or
//   words) gets, by ReaderSettings::multi_piece: kMeanAtFirstPiece, the mean of its pieces'
//   log-probabilities at the original's first piece (which, with the head's decoder tied
//   to the embeddings, is the log-probability the head gives the mean of the pieces'
//   embeddings there, up to the mean of their biases); kMaskedPass, a second pass per
//   occurrence and such alternative, the original's pieces replaced by as many [MASK] as the
//   alternative has pieces, the mean of each piece's log-probability at its own [MASK]. The
//   alternatives of an occurrence with as many pieces share that pass, and the masked
//   reading shares it when the original has as many pieces too: their inputs are the same.
// - The contextual vector is the mean of the last hidden states at the occurrence's pieces;
//   an alternative's embedding is the mean of its pieces' input embeddings; the similarity
//   is their cosine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "reader/reading_model.h"
#include "rewrite/reading_stage.h"

namespace sorvanel::reader {

// What the model thinks of one alternative at one occurrence. Log-probabilities are natural
// logs; the difference is the alternative's minus the original's.
struct AlternativeReading {
  float log_prob = 0;
  float log_prob_diff = 0;
  float similarity = 0;  // cosine, -1..1
  int rank = 0;          // 1: the highest log_prob of the word's alternatives here
  int pieces = 0;        // the alternative's pieces
  // With ReaderSettings::masked_reading, its log-probability where the original's pieces
  // are all [MASK] (one piece: at the first; several: as multi_piece reads them); else 0.
  float masked_log_prob = 0;
};

// The readings of a run, by occurrence start.
class Readings {
 public:
  // The reading of alternative `index` at the occurrence that starts at `start`; nullptr
  // when that occurrence got no reading or has no such alternative.
  const AlternativeReading* Find(size_t start, size_t index) const;
  // All alternatives' readings at the occurrence, by alternative index; empty when none.
  std::span<const AlternativeReading> At(size_t start) const;
  // The original's log-probability at the occurrence; 0 when it got no reading.
  float OriginalLogProb(size_t start) const;
  // With ReaderSettings::masked_reading: the original's log-probability where its pieces are
  // all [MASK] (the mean over its pieces, each at its own [MASK]), and the log-probability
  // of the likeliest piece at the first [MASK]; 0 when it got no such reading.
  float OriginalMaskedLogProb(size_t start) const;
  float MaskedTopLogProb(size_t start) const;

  size_t occurrences() const { return entries_.size(); }
  void Clear();

  // Adds the readings of the occurrence at `start`, by alternative index; the occurrences
  // may come in any order, and are found only after Sort.
  void Add(uint32_t start, float original_log_prob, std::span<const AlternativeReading> readings,
           float original_masked_log_prob = 0, float masked_top_log_prob = 0);
  // Makes room for the readings of `occurrences` occurrences with `alternatives` in all.
  void Reserve(size_t occurrences, size_t alternatives);
  void Sort();

 private:
  struct Entry {
    uint32_t start;
    uint32_t first;  // into alternatives_
    uint32_t count;
    float original_log_prob;
    float original_masked_log_prob;
    float masked_top_log_prob;
  };
  const Entry* EntryAt(size_t start) const;

  std::vector<Entry> entries_;  // by start
  std::vector<AlternativeReading> alternatives_;
};

struct ReaderSettings {
  enum class MultiPiece { kMeanAtFirstPiece, kMaskedPass };
  MultiPiece multi_piece = MultiPiece::kMeanAtFirstPiece;
  // A second pass per occurrence with the original's pieces each replaced by [MASK], read
  // into AlternativeReading::masked_log_prob and the occurrence's masked figures (the
  // judge weighs them).
  bool masked_reading = false;
  // A batch holds at most this many passes, pieces and wanted outputs. The encoder holds
  // (5 hidden + intermediate) floats per piece of a batch (a base model: 57 MB for 2048) and
  // each output the vocabulary's log-probabilities (31 MB for 256); beyond a few hundred
  // pieces a larger batch is no faster. At 1024 pieces and 64 outputs a 30 KB text reads in
  // 4% more time than at 2048 and 256, with 21 MB less at its peak, which keeps the whole
  // process within the weights and 150 MB.
  // The pieces of a pass's window (see the rules above), within the model's positions. A
  // pass costs about its pieces, and a masked pass is one per alternative of several pieces
  // (about half of the pieces of a run), so the masked window of a long sentence is the
  // smaller. With 64 and 32, a 1225-word article without a full stop reads in 1.2-1.4
  // times its time with them (9 times when a pass read up to 510 pieces).
  int window_pieces = 64;
  int masked_window_pieces = 32;
  int batch_passes = 64;
  int batch_pieces = 1024;
  int batch_outputs = 64;
};

// The settings a run reads with, in the command line and the window alike: those of the
// readings the fit's judge (fit/judge_weights.h) was fitted on, where every occurrence has a
// masked reading. An alternative of several pieces is read at the first piece there; a
// masked pass of its own, one per such alternative, made the judge no better on the
// annotated sets (measured held out) and cost half the reading's time.
inline ReaderSettings RunReaderSettings() {
  ReaderSettings settings;
  settings.masked_reading = true;
  return settings;
}

// Told of the reading's progress, and asked between batches whether to stop.
class ReadingObserver {
 public:
  virtual ~ReadingObserver() = default;
  // `done` of the `total` occurrences given are read, or will get no reading.
  virtual void OccurrencesRead(size_t done, size_t total) = 0;
  virtual bool Cancelled() = 0;
};

// The end of the sentence of `text` that begins at `from` (< text.size()), by the rule
// above: after its end mark and closers, or after its line break; text.size() when none
// comes. Always more than `from`.
size_t SentenceEnd(std::string_view text, size_t from);

class SentenceReader : public ReadingStage {
 public:
  // `model` must outlive the reader.
  explicit SentenceReader(const ReadingModel& model, ReaderSettings settings = {});

  // Reads the sentences that hold `occurrences` (in text order, none overlapping; words are
  // indices into `words`) and fills `out`. `observer` may be null. False when the observer
  // cancelled: `out` then holds what was read before.
  bool Read(std::string_view text, std::span<const WordToRead> words,
            std::span<const OccurrenceToRead> occurrences, ReadingObserver* observer,
            Readings& out);

  // The run's seam: Read into the reader's own readings, the host told the progress as
  // occurrences read out of 100 with a pump and a cancel check between batches.
  const Readings* Read(RunHost& host, std::string_view text, std::span<const WordToRead> words,
                       std::span<const OccurrenceToRead> occurrences) override;

  const ReaderSettings& settings() const { return settings_; }

 private:
  const ReadingModel& model_;
  ReaderSettings settings_;
  Readings readings_;
};

}  // namespace sorvanel::reader

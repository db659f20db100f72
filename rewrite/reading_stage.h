// The seam between the run and a stage that reads every sentence holding a candidate before
// any alternative is chosen (the reader's masked language model, reader/). The run names
// the words it is about to choose for and their occurrences; the stage gives readings that
// the run hands to the chooser (AlternativeChooser::UseReadings) without looking into them.
// A stage is used by one run at a time, on the run's thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "rewrite/host.h"

namespace sorvanel {

namespace reader {
class Readings;
}  // namespace reader

// A word the run is about to choose for: as the scan found it first, with its alternatives.
struct WordToRead {
  std::string_view word;
  std::span<const std::string_view> alternatives;
};

// An occurrence of one of those words: [start, start + length) of the working text, and the
// index of its word.
struct OccurrenceToRead {
  uint32_t start = 0;
  uint32_t length = 0;
  uint32_t word = 0;
};

class ReadingStage {
 public:
  virtual ~ReadingStage() = default;

  // Reads the sentences of `text` that hold the `occurrences` (in text order, none
  // overlapping) of `words`, reporting its progress to `host` (set_progress, then a pump and
  // a cancel check between its steps). Gives the readings, valid until the next Read or
  // the stage's end, or nullptr when the host cancelled. All views stay valid during the call.
  virtual const reader::Readings* Read(RunHost& host, std::string_view text,
                                       std::span<const WordToRead> words,
                                       std::span<const OccurrenceToRead> occurrences) = 0;
};

}  // namespace sorvanel

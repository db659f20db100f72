// The parts of reading several inputs at once: while one input's run chooses and writes,
// the next one's sentences are read by the masked model on a thread of its own. Each run's
// reading stage waits, before its run goes on to choose, until the input before it is
// wholly done (InputGate), and so does its first random draw: what the runs choose, draw and
// write comes in the inputs' order, as when they run one after the other, and only the
// model's passes overlap.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>

#include "cli/cli_host.h"
#include "reader/sentence_reader.h"
#include "rewrite/random.h"
#include "rewrite/reading_stage.h"

namespace sorvanel::cli {

// A one-way signal: closed until Open, then open for good. Open and Wait may be called from
// any thread.
class InputGate {
 public:
  void Open();
  void Wait();
  bool is_open();

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// The shared seeds, drawn from only once `before` is open.
class OrderedSeeds : public SeedSource {
 public:
  OrderedSeeds(SeedSource& seeds, InputGate& before) : seeds_(seeds), before_(before) {}
  uint32_t NextSeed() override;

 private:
  SeedSource& seeds_;
  InputGate& before_;
};

// The reading stage of one input's run when inputs are read at once. Read opens `reading`,
// reads the sentences with `reader` (its loops capped by the caller's ThreadCap), then waits
// for `before` and gives the readings, or nullptr when the run's host or Abandon stopped it.
// Once its input is the one being written, its host's status line is drawn (Front).
class OrderedReadingStage : public ReadingStage {
 public:
  OrderedReadingStage(const reader::ReadingModel& model, InputGate& reading, InputGate& before,
                      CliSettings& settings, bool show_status);

  const reader::Readings* Read(RunHost& host, std::string_view text,
                               std::span<const WordToRead> words,
                               std::span<const OccurrenceToRead> occurrences) override;

  // Called from another thread: this input is now the one whose status line is shown.
  void Front() { front_.store(true); }
  // Called from another thread: the run is not wanted; its reading stops at the next batch.
  void Abandon() { abandoned_.store(true); }

 private:
  class Observer;
  // On the run's thread: shows the status line once the input is at the front.
  void ShowStatusAtFront();

  reader::SentenceReader reader_;
  reader::Readings readings_;
  InputGate& reading_;
  InputGate& before_;
  CliSettings& settings_;  // the run's host's own, whose status line it turns on
  const bool show_status_;
  std::atomic<bool> front_{false};
  std::atomic<bool> abandoned_{false};
};

}  // namespace sorvanel::cli

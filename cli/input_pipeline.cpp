/*
 * Lets a run's sentences be read early while its seeds and choices stay behind gates. Read opens
 * one gate as it begins, polls for cancelling through the Observer, then blocks on the other
 * before handing over the readings. Front and Abandon only set atomics, which the run's own thread
 * acts on.
 */
#include "cli/input_pipeline.h"

namespace sorvanel::cli {

void InputGate::Open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  opened_.notify_all();
}

void InputGate::Wait() {
  std::unique_lock lock(mutex_);
  // The predicate covers a gate opened before this call as well as spurious wakeups.
  opened_.wait(lock, [this] { return open_; });
}

bool InputGate::is_open() {
  std::lock_guard lock(mutex_);
  return open_;
}

uint32_t OrderedSeeds::NextSeed() {
  before_.Wait();
  return seeds_.NextSeed();
}

// The run's host told the progress, pumped and asked between batches, and the abandon heard.
class OrderedReadingStage::Observer : public reader::ReadingObserver {
 public:
  Observer(OrderedReadingStage& stage, RunHost& host) : stage_(stage), host_(host) {}
  void OccurrencesRead(size_t done, size_t total) override {
    stage_.ShowStatusAtFront();
    // Division rounds down, so 3 of 8 gives 37; a zero total counts as finished.
    host_.set_progress(total == 0 ? 100 : static_cast<int>(done * 100 / total));
  }
  bool Cancelled() override {
    host_.pump();
    return host_.cancelled() || stage_.abandoned_.load();
  }

 private:
  OrderedReadingStage& stage_;
  RunHost& host_;
};

OrderedReadingStage::OrderedReadingStage(const reader::ReadingModel& model, InputGate& reading,
                                         InputGate& before, CliSettings& settings,
                                         bool show_status)
    : reader_(model, reader::RunReaderSettings()),
      reading_(reading),
      before_(before),
      settings_(settings),
      show_status_(show_status) {}

void OrderedReadingStage::ShowStatusAtFront() {
  if (show_status_ && !settings_.show_status && front_.load()) settings_.show_status = true;
}

const reader::Readings* OrderedReadingStage::Read(RunHost& host, std::string_view text,
                                                  std::span<const WordToRead> words,
                                                  std::span<const OccurrenceToRead> occurrences) {
  reading_.Open();
  Observer observer(*this, host);
  const bool read = reader_.Read(text, words, occurrences, &observer, readings_);
  // Waited for even after a cancelled read, so that the run does not go on before its turn.
  before_.Wait();
  ShowStatusAtFront();
  // An abandon that arrives after the last batch, or during the wait, is caught here.
  if (!read || abandoned_.load()) return nullptr;
  return &readings_;
}

}  // namespace sorvanel::cli

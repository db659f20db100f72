// The word scan on a second thread, for a run that loads its thesaurus meanwhile.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <limits>
#include <string_view>
#include <thread>

#include "rewrite/text_scan.h"
#include "thesaurus/store.h"

namespace sorvanel {

// Until the store is there, the scan numbers the words, and it looks them up as soon as it
// is. The thread touches nothing but the text, the scan and, once handed over, the store,
// which nothing changes any more; the run reads the scan only once it has joined the
// thread. Constructing throws std::system_error when no thread can be started.
class ScanThread {
 public:
  static constexpr size_t kFinished = std::numeric_limits<size_t>::max();

  ScanThread(std::string_view text, WordScan& scan);

  // Stops the scan at its next slice and waits for the thread.
  ~ScanThread();

  // The loaded store; the scan looks its words up from its next slice on.
  void UseStore(const ThesaurusStore& store) { store_.store(&store, std::memory_order_release); }

  // Waits until the scan has passed byte `position` or ended.
  void WaitFor(size_t position);

  // Waits for the whole scan; rethrows what ended it early.
  void Finish();

 private:
  void Scan(std::string_view text, WordScan& scan);
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  std::atomic<size_t> reached_{0};
  std::atomic<bool> stop_{false};
  std::atomic<const ThesaurusStore*> store_{nullptr};
  std::exception_ptr error_;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace sorvanel

// The word scan on its own thread: slice by slice, publishing how far it has come.
#include "rewrite/scan_thread.h"

namespace sorvanel {

ScanThread::ScanThread(std::string_view text, WordScan& scan)
    : thread_([this, text, &scan] { Scan(text, scan); }) {}

ScanThread::~ScanThread() {
  stop_.store(true, std::memory_order_relaxed);
  // Destroying a std::thread that is still joinable would terminate the program; after Finish this
  // does nothing.
  Join();
}

void ScanThread::Scan(std::string_view text, WordScan& scan) {
  try {
    for (size_t from = 0; from < text.size();) {
      if (!scan.table().resolved()) {
        // A store handed over during the last slice is not picked up here, so the table can end
        // unresolved.
        if (const ThesaurusStore* store = store_.load(std::memory_order_acquire)) {
          scan.Resolve(*store);
        }
      }
      from = scan.ScanSlice(from);
      if (from < text.size()) {
        reached_.store(from, std::memory_order_release);
        reached_.notify_all();
      }
      if (stop_.load(std::memory_order_relaxed)) break;
    }
  } catch (...) {
    error_ = std::current_exception();
  }
  // Also runs after a stop or an exception: the largest size_t satisfies every position, so
  // WaitFor cannot hang.
  reached_.store(kFinished, std::memory_order_release);
  reached_.notify_all();
}

void ScanThread::WaitFor(size_t position) {
  size_t reached = reached_.load(std::memory_order_acquire);
  while (reached < position) {
    // Returns at once if the value has already changed, so a notify before the wait is not lost.
    reached_.wait(reached, std::memory_order_acquire);
    reached = reached_.load(std::memory_order_acquire);
  }
}

void ScanThread::Finish() {
  // Joining first makes the thread's write to error_ visible here.
  Join();
  if (error_) std::rethrow_exception(error_);
}

}  // namespace sorvanel

#include "reader/workers.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sorvanel::reader {
namespace {

thread_local bool t_in_loop = false;
thread_local int t_cap = 0;  // ThreadCap's limit on the calling thread; 0: none

// About 20 microseconds of pause instructions: the gap between the steps of one pass, which
// a sleep and a wake-up would lengthen, is shorter; the gap after the pass is longer.
constexpr int kSpins = 4000;
// Every this many pauses a waiting thread yields its processor: on a busy machine another
// program's thread, or a helper of this loop that was put off the processor in the middle
// of its share, then runs in its place, where a spin would keep it waiting for a time slice.
constexpr int kSpinsPerYield = 64;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Waits until `value` differs from `seen`, spinning first; gives the new value.
template <typename T>
T AwaitChange(const std::atomic<T>& value, T seen) {
  for (int i = 1; i <= kSpins; ++i) {
    const T now = value.load(std::memory_order_acquire);
    if (now != seen) return now;
    if (i % kSpinsPerYield == 0) {
      std::this_thread::yield();
    } else {
      Pause();
    }
  }
  for (;;) {
    value.wait(seen, std::memory_order_acquire);
    const T now = value.load(std::memory_order_acquire);
    if (now != seen) return now;
  }
}

class Pool {
 public:
  ~Pool() {
    stop_.store(true);
    for (auto& h : helpers_) {
      h->go.fetch_add(1, std::memory_order_release);
      h->go.notify_one();
    }
    for (auto& h : helpers_) h->thread.join();
  }

  void Run(int threads, int count, const std::function<void(int, int)>& body) {
    std::lock_guard lock(call_mutex_);
    const int helpers = std::min(threads, count) - 1;
    Grow(helpers);
    body_ = &body;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    error_ = nullptr;
    running_.store(helpers, std::memory_order_relaxed);
    // Each helper is woken by its own counter, so those a loop does not use sleep on.
    for (int w = 0; w < helpers; ++w) {
      helpers_[w]->go.fetch_add(1, std::memory_order_release);
      helpers_[w]->go.notify_one();
    }
    Work(0);
    for (int left = running_.load(std::memory_order_acquire); left != 0;
         left = running_.load(std::memory_order_acquire)) {
      AwaitChange(running_, left);
    }
    if (error_) std::rethrow_exception(error_);
  }

 private:
  struct Helper {
    alignas(64) std::atomic<uint32_t> go{0};
    std::thread thread;
  };

  void Grow(int helpers) {
    while (static_cast<int>(helpers_.size()) < helpers) {
      auto helper = std::make_unique<Helper>();
      const int worker = static_cast<int>(helpers_.size()) + 1;
      Helper* h = helper.get();
      helpers_.push_back(std::move(helper));
      h->thread = std::thread([this, h, worker] { Serve(*h, worker); });
    }
  }

  void Serve(Helper& h, int worker) {
    uint32_t seen = 0;
    for (;;) {
      seen = AwaitChange(h.go, seen);
      if (stop_.load()) return;
      Work(worker);
      if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) running_.notify_one();
    }
  }

  void Work(int worker) {
    t_in_loop = true;
    for (int i = next_.fetch_add(1, std::memory_order_relaxed); i < count_;
         i = next_.fetch_add(1, std::memory_order_relaxed)) {
      try {
        (*body_)(i, worker);
      } catch (...) {
        std::lock_guard lock(error_mutex_);
        if (!error_) error_ = std::current_exception();
      }
    }
    t_in_loop = false;
  }

  std::mutex call_mutex_;  // one loop at a time (a pool is its calling thread's own)
  std::vector<std::unique_ptr<Helper>> helpers_;
  std::atomic<bool> stop_{false};
  // The loop under way: written before its helpers are woken, read by them after.
  const std::function<void(int, int)>* body_ = nullptr;
  int count_ = 0;
  std::atomic<int> next_{0};
  std::atomic<int> running_{0};  // helpers not yet done with the loop
  std::mutex error_mutex_;
  std::exception_ptr error_;
};

}  // namespace

void ParallelFor(int threads, int count, const std::function<void(int, int)>& body) {
  if (count <= 0) return;
  if (threads <= 1 || count == 1 || t_in_loop) {
    std::exception_ptr error;
    for (int i = 0; i < count; ++i) {
      try {
        body(i, 0);
      } catch (...) {
        if (!error) error = std::current_exception();
      }
    }
    if (error) std::rethrow_exception(error);
    return;
  }
  if (t_cap > 0) threads = std::min(threads, t_cap);
  if (threads <= 1) {
    ParallelFor(1, count, body);
    return;
  }
  // Each calling thread has helpers of its own, so that two threads' loops run at once.
  thread_local Pool pool;
  pool.Run(threads, count, body);
}

ThreadCap::ThreadCap(int threads) : before_(t_cap) { t_cap = std::max(1, threads); }

ThreadCap::~ThreadCap() { t_cap = before_; }

bool InParallelFor() { return t_in_loop; }

namespace {

// The threads that other work keeps busy on the machine: the larger of those runnable now
// (from /proc/loadavg, this one left out) and the load average of the last minute, as make
// --load-average weighs it. 0 when neither can be read.
double BusyThreads() {
  double busy = 0;
  if (double minute = 0; ::getloadavg(&minute, 1) == 1) busy = minute;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    double averages[3];
    int runnable = 0;
    int all = 0;
    if (std::fscanf(f, "%lf %lf %lf %d/%d", &averages[0], &averages[1], &averages[2], &runnable,
                    &all) == 5) {
      busy = std::max(busy, static_cast<double>(runnable - 1));
    }
    std::fclose(f);
  }
  return busy;
}

}  // namespace

int DefaultThreads() {
  int allowed = 0;
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) allowed = CPU_COUNT(&set);
  if (allowed <= 0) allowed = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (allowed == 1) return 1;
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (online <= 0) return allowed;
  const auto idle = static_cast<int>(static_cast<double>(online) - BusyThreads() + 0.5);
  return std::clamp(idle, 2, allowed);
}
}  // namespace sorvanel::reader

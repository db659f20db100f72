// The reader's threads: every index once, workers within the count asked and never two at
// once on one, the first exception after the whole loop, nested loops on their thread, and
// no helper kept busy after a loop.
#include "reader/workers.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace sorvanel::reader {
namespace {

TEST(ParallelFor, CallsEveryIndexOnceOnTheWorkersAsked) {
  const struct {
    int threads;
    int count;
  } cases[] = {{1, 5}, {2, 1}, {2, 2}, {4, 3}, {4, 1000}, {8, 64}, {3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.count));
    std::vector<std::atomic<int>> calls(c.count);
    std::vector<std::atomic<int>> busy(c.threads);
    std::atomic<bool> shared_worker{false};
    std::atomic<int> worst_worker{0};
    ParallelFor(c.threads, c.count, [&](int i, int worker) {
      EXPECT_TRUE(InParallelFor() || c.threads == 1 || c.count == 1);
      if (worker >= c.threads || worker >= c.count) {
        worst_worker = worker;
        return;
      }
      if (busy[worker].fetch_add(1) != 0) shared_worker = true;
      calls[i].fetch_add(1);
      busy[worker].fetch_sub(1);
    });
    EXPECT_EQ(worst_worker.load(), 0);
    EXPECT_FALSE(shared_worker.load());
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(calls[i].load(), 1) << "index " << i;
    EXPECT_FALSE(InParallelFor());
  }
}

TEST(ParallelFor, RethrowsTheFirstExceptionAfterEveryIndexRan) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    std::atomic<int> ran{0};
    EXPECT_THROW(ParallelFor(threads, 100,
                             [&](int i, int) {
                               ran.fetch_add(1);
                               if (i % 10 == 3) throw std::runtime_error("index");
                             }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 100);
    // The pool is whole after a failed loop.
    std::atomic<int> again{0};
    ParallelFor(threads, 50, [&](int, int) { again.fetch_add(1); });
    EXPECT_EQ(again.load(), 50);
  }
}

TEST(ParallelFor, NestedLoopsRunOnTheirOwnThread) {
  std::mutex mutex;
  ParallelFor(4, 8, [&](int, int) {
    const std::thread::id outer = std::this_thread::get_id();
    ParallelFor(4, 8, [&](int, int worker) {
      std::lock_guard lock(mutex);
      EXPECT_EQ(worker, 0);
      EXPECT_EQ(std::this_thread::get_id(), outer);
    });
  });
}

// After a loop the helpers sleep: the process's processor time stops growing while the
// caller waits, where spinning helpers would add theirs.
TEST(ParallelFor, HelpersSleepAfterALoop) {
  std::atomic<double> sink{0};
  ParallelFor(8, 8, [&](int i, int) {
    double x = i;
    for (int k = 0; k < 200000; ++k) x = x * 1.0000001 + 1e-9;
    sink = sink + x;
  });
  auto cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double before = cpu();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LT(cpu() - before, 0.02);
}

// Loops from two threads run at once: each one's bodies wait for the other's to begin.
TEST(ParallelFor, LoopsOfTwoThreadsRunAtOnce) {
  std::atomic<bool> begun[2] = {false, false};
  std::atomic<bool> met[2] = {false, false};
  auto loop = [&](int own) {
    ParallelFor(2, 2, [&, own](int, int) {
      begun[own] = true;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!begun[1 - own] && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      if (begun[1 - own]) met[own] = true;
    });
  };
  std::thread other(loop, 1);
  loop(0);
  other.join();
  EXPECT_TRUE(met[0]);
  EXPECT_TRUE(met[1]);
}

// A cap holds the calling thread's loops to its threads, every index still called once, and
// ends with its scope.
TEST(ParallelFor, ACapHoldsTheCallingThreadsLoopsToItsThreads) {
  auto workers_of = [](int threads) {
    std::mutex mutex;
    std::set<int> workers;
    std::vector<int> calls(64, 0);
    ParallelFor(threads, 64, [&](int i, int worker) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::lock_guard lock(mutex);
      workers.insert(worker);
      ++calls[i];
    });
    EXPECT_EQ(calls, std::vector<int>(64, 1));
    return workers;
  };
  {
    ThreadCap cap(2);
    const std::set<int> workers = workers_of(8);
    EXPECT_LE(workers.size(), 2u);
    for (const int w : workers) EXPECT_LT(w, 2);
  }
  EXPECT_GT(workers_of(8).size(), 2u);
}

// The default takes no more processors than the process may run on, and no fewer than 2
// where it may run on 2; on one processor, one thread.
TEST(DefaultThreads, KeepsWithinTheProcessorsTheProcessMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const int allowed = CPU_COUNT(&all);
  const int threads = DefaultThreads();
  EXPECT_LE(threads, allowed);
  EXPECT_GE(threads, std::min(2, allowed));

  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(DefaultThreads(), 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

}  // namespace
}  // namespace sorvanel::reader

// The reader's threads: a loop is shared among a set of helper threads that its calling
// thread keeps, itself among them; each thread that runs loops has helpers of its own, so
// that loops from two threads (two inputs read at once) run at once. Between loops a helper
// spins a few microseconds, yielding its processor now and then, and then sleeps on a futex
// (C++20 atomic wait), so that the threads of a model pass neither burn processors after it
// nor take them from other programs while the pass runs its serial steps.
#pragma once

#include <functional>

namespace sorvanel::reader {

// Calls body(i, worker) once for every i in [0, count), on up to `threads` threads (never
// more than count); `worker` is below that number and no two calls running at once share
// one, so that it may index a scratch buffer per thread. Returns when every call has
// returned; the first exception a call threw is then rethrown (the other indices still run).
// Inside a body, a nested loop runs on its thread alone.
void ParallelFor(int threads, int count, const std::function<void(int index, int worker)>& body);

// True inside a body of ParallelFor.
bool InParallelFor();

// While it lives, the loops the constructing thread starts run on at most `threads` threads
// (at least 1), whatever they ask for; their indices and workers' bodies are the same, so
// what they compute is too. Not copyable.
class ThreadCap {
 public:
  explicit ThreadCap(int threads);
  ThreadCap(const ThreadCap&) = delete;
  ThreadCap& operator=(const ThreadCap&) = delete;
  ~ThreadCap();

 private:
  int before_;
};

// The threads a model's passes run on unless told otherwise: the processors this process may
// run on (its affinity mask: taskset, a container's share) that the machine's other work
// leaves free, by its threads runnable now and its load average, at least 2 where 2 are
// allowed. On a busy machine more threads than free processors make every loop wait for the
// one that was put off its processor.
int DefaultThreads();

}  // namespace sorvanel::reader

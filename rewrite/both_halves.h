// Two halves of one piece of work done at once, on this thread and a second one.
#pragma once

#include <exception>
#include <system_error>
#include <thread>

namespace sorvanel {

// Runs first() here and second() on a second thread at the same time, and returns once both
// are done; what either throws is thrown here. When no thread can be started, second()
// runs here after first().
template <typename First, typename Second>
void BothHalves(First&& first, Second&& second) {
  std::exception_ptr error;
  std::thread thread;
  try {
    thread = std::thread([&] {
      try {
        second();
      } catch (...) {
        error = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    first();
    second();
    return;
  }
  try {
    first();
  } catch (...) {
    thread.join();
    throw;
  }
  thread.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace sorvanel

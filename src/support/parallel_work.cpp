/*
 * Work is handed out through one shared atomic counter, and each thread takes the next index until
 * count is passed. The first exception is kept under a lock and rethrown only after all threads
 * have joined.
 */
#include "support/parallel_work.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace sorelvian {

std::size_t file_work_threads() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 4, 8);
}

void run_in_parallel(std::size_t count, std::size_t threads,
                     const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::mutex failure_lock;
  std::exception_ptr failure;
  auto drain = [&] {
    try {
      for (std::size_t i = next++; i < count; i = next++) work(i);
    } catch (...) {
      std::lock_guard lock(failure_lock);
      if (!failure) failure = std::current_exception();
      // Moving the counter to count stops the other threads after their current step.
      next = count;
    }
  };
  {
    std::vector<std::jthread> helpers;
    try {
      for (std::size_t i = 1; i < threads; ++i) helpers.emplace_back(drain);
    } catch (const std::system_error&) {
    }
    drain();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace sorelvian

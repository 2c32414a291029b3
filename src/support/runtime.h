#pragma once

// The asynchronous runtime: worker threads that run the command tasks as coroutines, and a
// separate pool for blocking work (child programs, unpacking, HTTP exchanges).

#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace sorelvian {

template <class T>
using Task = asio::awaitable<T>;

class Runtime {
 public:
  explicit Runtime(unsigned worker_threads = default_worker_count(),
                   unsigned blocking_threads = 64);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& workers() { return workers_; }
  asio::thread_pool& blocking_pool() { return blocking_; }

  // Starts a task on the worker threads without waiting for it.
  template <class T>
  void spawn(Task<T> task) {
    asio::co_spawn(workers_, std::move(task), asio::detached);
  }

  // Starts a task and hands its result to done (on a worker thread) when it ends.
  template <class T, class Done>
  void spawn(Task<T> task, Done done) {
    asio::co_spawn(
        workers_,
        [task = std::move(task), done = std::move(done)]() mutable -> Task<void> {
          done(co_await std::move(task));
        },
        asio::detached);
  }

  static unsigned default_worker_count();

 private:
  asio::io_context workers_;
  asio::executor_work_guard<asio::io_context::executor_type> keep_running_;
  asio::thread_pool blocking_;
  std::vector<std::thread> threads_;
};

// Runs work on the blocking pool and resumes the awaiting task with its result.
template <class F>
Task<std::invoke_result_t<F>> run_blocking(asio::thread_pool& pool, F work) {
  using R = std::invoke_result_t<F>;
  co_return co_await asio::co_spawn(
      pool, [work = std::move(work)]() mutable -> Task<R> { co_return work(); },
      asio::use_awaitable);
}

// Pauses the awaiting task without holding a thread.
Task<void> sleep_for(std::chrono::milliseconds duration);

}  // namespace sorelvian

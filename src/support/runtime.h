#pragma once

// The asynchronous runtime: worker threads that run the command tasks as coroutines, and a
// separate pool for blocking work that grows with demand. There is a worker for each task
// alive, up to the ceiling, as a task may hold its thread while a child program runs; a
// worker that has had nothing to run for a second while fewer tasks are alive ends, so an
// idle program keeps none.

#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "support/blocking_pool.h"
#include "support/unique_fd.h"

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
  BlockingPool& blocking_pool() { return blocking_; }

  // Starts a task on the worker threads without waiting for it.
  template <class T>
  void spawn(Task<T> task) {
    task_began();
    asio::co_spawn(
        workers_,
        [this, task = std::move(task)]() mutable -> Task<void> {
          TaskEnd end{this};
          co_await std::move(task);
        },
        asio::detached);
  }

  // Starts a task and hands its result to done (on a worker thread) when it ends.
  template <class T, class Done>
  void spawn(Task<T> task, Done done) {
    task_began();
    asio::co_spawn(
        workers_,
        [this, task = std::move(task), done = std::move(done)]() mutable -> Task<void> {
          TaskEnd end{this};
          done(co_await std::move(task));
        },
        asio::detached);
  }

  static unsigned default_worker_count();

  // How many worker threads run at the moment.
  std::size_t worker_count() const;

 private:
  struct TaskEnd {
    Runtime* runtime;
    ~TaskEnd() { runtime->task_ended(); }
  };
  void task_began();
  void task_ended();
  void serve();

  const unsigned max_workers_;
  // Before the context: tasks still waiting when it goes count themselves out as they go.
  mutable std::mutex mutex_;
  std::size_t live_tasks_ = 0;
  std::vector<std::thread> threads_;
  std::vector<std::thread> ended_;  // workers that have ended, still to be joined
  asio::io_context workers_;
  asio::executor_work_guard<asio::io_context::executor_type> keep_running_;
  BlockingPool blocking_;
};

// GCC 12 destroys a temporary that owns something (a lambda with captures by value, a braced
// aggregate) twice when it is built inside a co_await expression. Jobs that own data are
// therefore named before the co_await and passed as lvalues; inline jobs may only capture by
// reference. The job runs on the blocking pool; the task resumes on its own executor.
template <class F>
Task<std::invoke_result_t<F&>> hand_to_pool(BlockingPool& pool, F job) {
  using R = std::invoke_result_t<F&>;
  std::optional<R> result;
  std::exception_ptr error;
  auto home = co_await asio::this_coro::executor;
  co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
      [&](auto handler) {
        pool.post([&, handler = std::move(handler)]() mutable {
          try {
            result.emplace(job());
          } catch (...) {
            error = std::current_exception();
          }
          asio::post(home, std::move(handler));
        });
      },
      asio::use_awaitable);
  // A job that threw throws in the awaiting task.
  if (error) std::rethrow_exception(error);
  co_return std::move(*result);
}

// A named job: it is moved into the pool.
template <class F>
requires(!std::is_const_v<F>) auto run_blocking(BlockingPool& pool, F& work) {
  return hand_to_pool(pool, std::move(work));
}

// An inline job, allowed only when it owns nothing.
template <class F>
requires(!std::is_lvalue_reference_v<F>) auto run_blocking(BlockingPool& pool, F&& work) {
  static_assert(std::is_trivially_destructible_v<F>,
                "name a job that owns data before co_await (see above)");
  return hand_to_pool(pool, std::move(work));
}

// Pauses the awaiting task without holding a thread.
Task<void> sleep_for(std::chrono::milliseconds duration);

// Waits, without holding a thread, until the descriptor is readable (or cannot be waited
// for); closes it then.
Task<void> wait_readable(UniqueFd fd);

}  // namespace sorelvian

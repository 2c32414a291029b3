#include "support/runtime.h"

#include <algorithm>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>

namespace sorelvian {

namespace {

// How long a worker or a blocking thread waits with nothing to run before it ends.
constexpr auto kIdleEnd = std::chrono::seconds(1);

}  // namespace

Runtime::Runtime(unsigned worker_threads, unsigned blocking_threads)
    : max_workers_(std::max(1u, worker_threads)),
      keep_running_(asio::make_work_guard(workers_)),
      blocking_(blocking_threads, kIdleEnd) {}

Runtime::~Runtime() {
  keep_running_.reset();
  workers_.stop();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
    for (auto& thread : ended_) threads.push_back(std::move(thread));
    ended_.clear();
  }
  for (auto& thread : threads) thread.join();
}

std::size_t Runtime::worker_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void Runtime::task_began() {
  std::lock_guard lock(mutex_);
  for (auto& thread : ended_) thread.join();
  ended_.clear();
  ++live_tasks_;
  if (threads_.size() < std::min<std::size_t>(live_tasks_, max_workers_))
    threads_.emplace_back([this] { serve(); });
}

void Runtime::task_ended() {
  std::lock_guard lock(mutex_);
  --live_tasks_;
}

void Runtime::serve() {
  set_thread_name("worker");
  for (;;) {
    if (workers_.run_one_for(kIdleEnd) != 0) continue;
    if (workers_.stopped()) return;
    std::lock_guard lock(mutex_);
    if (threads_.size() <= live_tasks_) continue;
    // Its own handle goes to be joined by the next task's start or by the destructor; the
    // lock's release is the last thing this thread does with the runtime.
    auto self = std::find_if(threads_.begin(), threads_.end(), [](const std::thread& thread) {
      return thread.get_id() == std::this_thread::get_id();
    });
    ended_.push_back(std::move(*self));
    threads_.erase(self);
    return;
  }
}

unsigned Runtime::default_worker_count() {
  return std::max(2u, std::thread::hardware_concurrency());
}

Task<void> sleep_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

Task<void> wait_readable(UniqueFd fd) {
  asio::posix::stream_descriptor descriptor(co_await asio::this_coro::executor, fd.release());
  // A failed wait ends it too: the caller looks at what it waited for.
  asio::error_code ignored;
  co_await descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                 asio::redirect_error(asio::use_awaitable, ignored));
}

}  // namespace sorelvian

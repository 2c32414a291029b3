#include "support/runtime.h"

#include <algorithm>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>

namespace sorelvian {

Runtime::Runtime(unsigned worker_threads, unsigned blocking_threads)
    : keep_running_(asio::make_work_guard(workers_)), blocking_(blocking_threads) {
  for (unsigned i = 0; i < std::max(1u, worker_threads); ++i)
    threads_.emplace_back([this] { workers_.run(); });
}

Runtime::~Runtime() {
  keep_running_.reset();
  workers_.stop();
  for (auto& thread : threads_) thread.join();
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

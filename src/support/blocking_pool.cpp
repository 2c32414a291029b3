#include "support/blocking_pool.h"

#include <pthread.h>

#include <algorithm>

namespace sorelvian {

void set_thread_name(const char* name) {
  pthread_setname_np(pthread_self(), name);
}

BlockingPool::BlockingPool(unsigned max_threads, std::optional<std::chrono::milliseconds> idle_end)
    : max_threads_(std::max(1u, max_threads)), idle_end_(idle_end) {}

BlockingPool::~BlockingPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    threads.swap(threads_);
    for (auto& thread : ended_) threads.push_back(std::move(thread));
    ended_.clear();
  }
  wake_.notify_all();
  for (auto& thread : threads) thread.join();
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void BlockingPool::enqueue(std::unique_ptr<AnyJob> job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  for (auto& thread : ended_) thread.join();
  ended_.clear();
  queue_.push_back(std::move(job));
  // Each idle thread takes one waiting job; a job that finds none idle gets a new thread.
  if (queue_.size() > idle_ && threads_.size() < max_threads_)
    threads_.emplace_back([this] { serve(); });
  else
    wake_.notify_one();
}

void BlockingPool::serve() {
  set_thread_name("blocking");
  std::unique_lock lock(mutex_);
  const auto has_work = [this] { return stopping_ || !queue_.empty(); };
  for (;;) {
    ++idle_;
    const bool woken =
        idle_end_ ? wake_.wait_for(lock, *idle_end_, has_work) : (wake_.wait(lock, has_work), true);
    --idle_;
    if (stopping_) return;
    if (!woken) {
      // Its own handle goes to be joined by the next job's arrival or by the destructor; the
      // lock's release is the last thing this thread does with the pool.
      auto self = std::find_if(threads_.begin(), threads_.end(), [](const std::thread& thread) {
        return thread.get_id() == std::this_thread::get_id();
      });
      ended_.push_back(std::move(*self));
      threads_.erase(self);
      return;
    }
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job->run();
    job.reset();
    lock.lock();
  }
}

}  // namespace sorelvian

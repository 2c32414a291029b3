#include "support/blocking_pool.h"

#include <algorithm>

namespace sorelvian {

BlockingPool::BlockingPool(unsigned max_threads) : max_threads_(std::max(1u, max_threads)) {}

BlockingPool::~BlockingPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    threads.swap(threads_);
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
  queue_.push_back(std::move(job));
  // Each idle thread takes one waiting job; a job that finds none idle gets a new thread.
  if (queue_.size() > idle_ && threads_.size() < max_threads_)
    threads_.emplace_back([this] { serve(); });
  else
    wake_.notify_one();
}

void BlockingPool::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    job->run();
    job.reset();
    lock.lock();
  }
}

}  // namespace sorelvian

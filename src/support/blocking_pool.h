#pragma once

// A pool for blocking work (child programs, unpacking, HTTP exchanges) that starts empty and
// adds a thread only when a job arrives and every thread it has is busy, up to a ceiling.
// Most runs need a handful of threads; a pool made whole at start would idle dozens.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sorelvian {

class BlockingPool {
 public:
  explicit BlockingPool(unsigned max_threads);
  // Drops the jobs still waiting and joins the threads once their running jobs end.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues a job (a callable, possibly move-only) to run on one of the pool's threads.
  template <class F>
  void post(F job) {
    enqueue(std::make_unique<Job<F>>(std::move(job)));
  }

  // How many threads the pool has started so far.
  std::size_t thread_count() const;

 private:
  struct AnyJob {
    virtual ~AnyJob() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Job final : AnyJob {
    explicit Job(F work) : work(std::move(work)) {}
    void run() override { work(); }
    F work;
  };

  void enqueue(std::unique_ptr<AnyJob> job);
  void serve();

  const unsigned max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<AnyJob>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace sorelvian

#pragma once

// A pool for blocking work (child programs, unpacking, HTTP exchanges) that starts empty and
// adds a thread only when a job arrives and every thread it has is busy, up to a ceiling; a
// thread that has waited idle_end for a job ends. Most runs need a handful of threads at
// once, and an idle program none; a pool made whole at start would idle dozens.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace sorelvian {

// Names the calling thread as the system lists it (at most 15 bytes are kept).
void set_thread_name(const char* name);

class BlockingPool {
 public:
  // Threads end after idle_end without a job; none: they wait for the next one.
  explicit BlockingPool(unsigned max_threads,
                        std::optional<std::chrono::milliseconds> idle_end = std::nullopt);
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
  const std::optional<std::chrono::milliseconds> idle_end_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<AnyJob>> queue_;
  std::vector<std::thread> threads_;
  std::vector<std::thread> ended_;  // threads that have ended, still to be joined
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace sorelvian

#pragma once

// A thread of its own that runs the jobs handed to it one after another, in the order they
// came. It starts with its first job and lives as long as the program; it takes no signals.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace sorelvian {

class SerialWorker {
 public:
  // name: the thread's name, at most 15 characters.
  explicit SerialWorker(const char* name);
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Queues the job and returns at once.
  void post(std::function<void()> job);

 private:
  void serve();

  const char* name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool started_ = false;
};

}  // namespace sorelvian

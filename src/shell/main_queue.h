#pragma once

// The work waiting for the main thread, run together from one idle callback: a burst of
// replies and deliveries from the worker threads costs the main loop one wake-up, not one
// each, and the work runs in the order it was posted.

#include <functional>
#include <mutex>
#include <vector>

namespace sorelvian {

class MainQueue {
 public:
  // Queues one piece of work. True when the queue was empty: the caller then arranges one
  // take() on the main thread. Safe from any thread.
  bool add(std::function<void()> work);

  // The waiting work, in the order it was added, and an empty queue.
  std::vector<std::function<void()>> take();

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> waiting_;
};

}  // namespace sorelvian

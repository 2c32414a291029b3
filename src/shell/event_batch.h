#pragma once

// The events waiting for the main thread, taken there together: a burst of events costs the
// main loop one wake-up, not one each, and they come out in the order they were sent.

#include <mutex>
#include <string>
#include <vector>

namespace sorelvian {

class EventBatch {
 public:
  // Queues one event's delivery entry. True when the batch was empty: the caller then
  // arranges one take() on the main thread. Safe from any thread.
  bool add(std::string entry);

  // The waiting entries in the order they were added, and an empty batch.
  std::vector<std::string> take();

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

}  // namespace sorelvian

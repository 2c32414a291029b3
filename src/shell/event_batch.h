#pragma once

// The events waiting for the main thread, delivered to the page in one call: a burst of events
// costs one call, not one each, and they arrive in the order they were sent.

#include <mutex>
#include <string>

namespace sorelvian {

class EventBatch {
 public:
  // Queues one event's delivery entry. True when the batch was empty: the caller then
  // arranges one take() on the main thread. Safe from any thread.
  bool add(std::string entry);

  // The waiting entries as one list's JSON text, in the order they were added, and an empty
  // batch; "" when none waits.
  std::string take();

 private:
  std::mutex mutex_;
  std::string entries_;
};

}  // namespace sorelvian

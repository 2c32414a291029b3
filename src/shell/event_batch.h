#pragma once

// The events waiting for the main thread, delivered to the page in one script evaluation: a
// burst of events costs one evaluation, not one each, and they arrive in the order they were
// sent.

#include <mutex>
#include <string>

namespace sorelvian {

class EventBatch {
 public:
  // Queues one event's delivery script. True when the batch was empty: the caller then
  // arranges one take() on the main thread. Safe from any thread.
  bool add(std::string script);

  // The waiting scripts as one, in the order they were added, and an empty batch.
  std::string take();

 private:
  std::mutex mutex_;
  std::string scripts_;
};

}  // namespace sorelvian

#include "shell/event_batch.h"

namespace sorelvian {

bool EventBatch::add(std::string entry) {
  std::lock_guard lock(mutex_);
  bool was_empty = entries_.empty();
  entries_ += was_empty ? '[' : ',';
  entries_ += entry;
  return was_empty;
}

std::string EventBatch::take() {
  std::lock_guard lock(mutex_);
  std::string taken;
  taken.swap(entries_);
  if (!taken.empty()) taken += ']';
  return taken;
}

}  // namespace sorelvian

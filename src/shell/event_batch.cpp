/*
 * A mutex guards the entries, so any thread can add while the main thread takes them all at once.
 */
#include "shell/event_batch.h"

namespace sorelvian {

bool EventBatch::add(std::string entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
  return entries_.size() == 1;
}

std::vector<std::string> EventBatch::take() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> taken;
  taken.swap(entries_);
  return taken;
}

}  // namespace sorelvian

/*
 * Keeps the main thread's waiting work behind one mutex; take swaps the whole list out, so the
 * lock is held only briefly.
 */
#include "shell/main_queue.h"

namespace sorelvian {

bool MainQueue::add(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  waiting_.push_back(std::move(work));
  // Only the first add after a take reports true.
  return waiting_.size() == 1;
}

std::vector<std::function<void()>> MainQueue::take() {
  std::lock_guard lock(mutex_);
  std::vector<std::function<void()>> taken;
  taken.swap(waiting_);
  return taken;
}

}  // namespace sorelvian

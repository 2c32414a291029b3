#include "shell/event_batch.h"

namespace sorelvian {

bool EventBatch::add(std::string script) {
  std::lock_guard lock(mutex_);
  bool was_empty = scripts_.empty();
  if (!was_empty) scripts_ += '\n';
  scripts_ += script;
  return was_empty;
}

std::string EventBatch::take() {
  std::lock_guard lock(mutex_);
  std::string taken;
  taken.swap(scripts_);
  return taken;
}

}  // namespace sorelvian

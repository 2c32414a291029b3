#pragma once

// Reading the shared system sampler under SysInfo's lock. A holder that fails while holding
// the lock may leave the sampler half refreshed, so the lock is then marked poisoned and every
// later holder is refused.

#include <mutex>
#include <string>
#include <type_traits>

#include "core/app_handle.h"
#include "core/shared_state.h"
#include "support/result.h"

namespace sorelvian {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

// Runs read(sampler) with the lock held, and only that. An exception from read marks the
// lock broken and goes on to the caller.
template <class Read>
Result<std::invoke_result_t<Read, SystemSampler&>> with_sampler(const AppHandle& app, Read read) {
  SysInfo& info = app.state<SysInfo>();
  std::lock_guard lock(info.mutex);
  if (info.poisoned) return fail(kPoisonedLockText);
  try {
    return read(info.sampler);
  } catch (...) {
    info.poisoned = true;
    throw;
  }
}

}  // namespace sorelvian

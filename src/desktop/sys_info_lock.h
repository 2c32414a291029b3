#pragma once

// Reading the shared system sampler under SysInfo's lock. A holder that fails while holding
// the lock may leave the sampler half refreshed, so the lock is then marked broken and every
// later holder is refused, the way a poisoned lock refuses.

#include <mutex>
#include <string>
#include <type_traits>

#include "lib/app_handle.h"
#include "lib/shared_state.h"
#include "support/result.h"

namespace sorelvian {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

// Whether a holder of the app's SysInfo lock has failed inside; read and written only with
// that lock held.
bool& sys_info_lock_broken(const AppHandle& app);

// Runs read(sampler) with the lock held, and only that. An exception from read marks the
// lock broken and goes on to the caller.
template <class Read>
Result<std::invoke_result_t<Read, SystemSampler&>> with_sampler(const AppHandle& app, Read read) {
  SysInfo& info = app.state<SysInfo>();
  bool& broken = sys_info_lock_broken(app);
  std::lock_guard lock(info.mutex);
  if (broken) return fail(kPoisonedLockText);
  try {
    return read(info.sampler);
  } catch (...) {
    broken = true;
    throw;
  }
}

}  // namespace sorelvian

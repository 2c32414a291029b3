/*
 * Rations restarts against a sliding window of recent restart times that the caller keeps between
 * calls.
 */
#include "speech/server/restart_budget.h"

#include <algorithm>

namespace sorelvian {

std::optional<std::chrono::seconds> take_restart(
    std::vector<std::chrono::steady_clock::time_point>& restarts,
    std::chrono::steady_clock::time_point now) {
  std::erase_if(restarts, [&](auto at) { return now - at >= kRestartWindow; });
  if (restarts.size() >= kMaxRestarts) return std::nullopt;
  // With one earlier restart still in the window, the pause is 2 s × 2 = 4 s.
  auto pause = kFirstRestartPause * (1 << restarts.size());
  restarts.push_back(now);
  return pause;
}

}  // namespace sorelvian

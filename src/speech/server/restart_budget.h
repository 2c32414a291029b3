#pragma once

// How often a speech server that ended by itself is started again: at most three times in any
// five minutes, after a pause that doubles with each restart the five minutes hold (2, 4, 8 s).
// A server that dies once in a long while is always started again; one that keeps dying is
// given up on, and the page is told why.

#include <chrono>
#include <optional>
#include <vector>

namespace sorelvian {

inline constexpr int kMaxRestarts = 3;
inline constexpr std::chrono::minutes kRestartWindow{5};
inline constexpr std::chrono::seconds kFirstRestartPause{2};

// The pause before one more restart, which is recorded in `restarts` (the times of the earlier
// ones, oldest first; those that have left the window are forgotten); none when the window
// already holds three.
std::optional<std::chrono::seconds> take_restart(
    std::vector<std::chrono::steady_clock::time_point>& restarts,
    std::chrono::steady_clock::time_point now);

}  // namespace sorelvian

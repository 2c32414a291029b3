#pragma once

// Waiting in a test for what another thread or process brings about: the condition is asked
// again and again until it holds, so a busy machine only makes the wait longer. The deadline
// is far beyond any wait on a sound program and only stops a test that would hang.

#include <chrono>
#include <functional>
#include <thread>

namespace sorelvian::testing {

constexpr auto kPatience = std::chrono::seconds(30);

// Whether the condition came to hold within the time.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds within = kPatience) {
  auto deadline = std::chrono::steady_clock::now() + within;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace sorelvian::testing

#pragma once

// The five values that run() registers with the state registry.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/system_sampler.h"
#include "support/http_client.h"

namespace sorelvian {

// The per-run token of the local speech server: 64 lower-case hexadecimal digits.
struct ServerToken {
  std::string value;
};

// The server slot: the speech server's process once it has answered its health check.
// Never hold the lock across a wait.
struct ServerHandle {
  std::mutex mutex;
  std::optional<ChildProcess> process;
  // The server of a start sequence still waiting for its health check, so that closing the
  // window ends it too.
  std::optional<ChildProcess> starting;
  // Set when the window closed: a start sequence that spawns after it ends its server at once.
  bool closed = false;
  // Counts the ends asked for (tts_shutdown): a server, or a start, that began before the
  // count last rose was asked to end and is not started again.
  std::uint64_t stops = 0;
  // How many servers have been stored, so that a restart sees that its start stored one.
  std::uint64_t servers_stored = 0;
  // When servers that ended by themselves were started again, oldest first.
  std::vector<std::chrono::steady_clock::time_point> restarts;
  // What the last start sequence failed with; empty after a start that failed in no way.
  std::string last_start_failure;
  // Set when the restarts are used up: why, with the last lines of the server's log. A later
  // start that reaches a ready server clears it.
  std::optional<std::string> failure;

  // Whether the window has closed or tts_shutdown was asked for since the count was `stops`.
  // With the lock held.
  bool stop_asked_since(std::uint64_t count) const { return closed || stops != count; }
};

// Whether a start sequence of the speech server is under way. Guarded by the ServerHandle
// mutex, so that testing the slot, claiming a start and filling the slot never race.
struct ServerStartClaim {
  bool running = false;
};

// Hold the lock only while the sampler is read.
struct SysInfo {
  std::mutex mutex;
  SystemSampler sampler;
  // Set when a holder failed inside, leaving the sampler half refreshed: later holders are
  // refused, as a poisoned lock refuses. Guarded by the mutex.
  bool poisoned = false;
};

}  // namespace sorelvian

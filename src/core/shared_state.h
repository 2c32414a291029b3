#pragma once

// The five values that run() registers with the state registry.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

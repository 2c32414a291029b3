#pragma once

// Watching the stored speech server: its end is seen at once, through its process handle, and
// it is reaped. An end that neither tts_shutdown nor the closing window asked for (of the stored
// server, or of one still starting) starts the server again, as the program's start does,
// within the restart budget (restart_budget.h);
// once that is used up the failure, with the last lines of the server's log, is kept for the
// health reply, which tells the page at once.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/app_handle.h"
#include "speech/server/server_lifecycle.h"
#include "support/http_client.h"
#include "support/unique_fd.h"

namespace sorelvian {

// The stored server: its process number, and the stop count of the sequence that started it.
struct StoredServer {
  pid_t pid = 0;
  std::uint64_t stops = 0;
};

// How many of the log's last lines the failure carries.
inline constexpr std::size_t kFailureLogLines = 20;

// Starts the watch of the server just stored, whose end makes `end` readable; a restart runs
// with the settings it was started with.
void watch_stored_server(const AppHandle& app, std::string token, HttpClient client,
                         ServerStartSettings settings, StoredServer server, UniqueFd end);

// Starts the server again, within the budget, after a start whose server (spawned when the stop
// count was `stops`) ended by itself before it was ready; `reason` tells how it ended.
void restart_ended_server(const AppHandle& app, std::string token, HttpClient client,
                          ServerStartSettings settings, std::uint64_t stops, std::string reason);

// Why the server is no longer started again, with the last lines of its log; none while it is.
std::optional<std::string> server_failure(const AppHandle& app);

}  // namespace sorelvian

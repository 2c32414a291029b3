#pragma once

// Starting the local speech server and keeping track of it. Every start runs one sequence:
// announce, end stale servers, spawn, wait until /health answers, then keep the server in
// the ServerHandle slot, watched (server_watch.h), or report why it failed. Progress goes to
// the page as `tts-lifecycle` events. At most one sequence runs at a time: a start asked for
// while one is still waiting joins it, and a stored server whose process has ended counts as
// no server.

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "platform/process.h"
#include "speech/server/discovery.h"
#include "speech/server/server_launch.h"
#include "support/http_client.h"
#include "support/result.h"
#include "support/runtime.h"

namespace sorelvian {

// The event that carries a start sequence's progress to the page.
constexpr const char* kLifecycleEvent = "tts-lifecycle";

void emit_lifecycle(const AppHandle& app, const nlohmann::json& payload);

// An exit code as the messages write it: "Some(1)", or "None" for a process a signal ended.
std::string exit_code_text(const ExitStatus& status);

// How long a start waits for the server's first healthy answer.
constexpr int kReadinessLimitSeconds = 360;

struct ServerStartSettings;
// A start of the server with the program's token and client.
using ServerStart =
    std::function<Task<void>(AppHandle, std::string, HttpClient, ServerStartSettings)>;

// Where a start sequence looks for the server, how long it waits for it, and how a server of
// it that ends by itself is started again.
struct ServerStartSettings {
  DiscoveryOrigin origin;
  int readiness_limit_seconds = kReadinessLimitSeconds;
  // Set for the starts that restarts make: they add to the server's log instead of emptying
  // it, and a server of theirs that ends before it is ready is the restarts' to answer.
  bool restart = false;
  // The start that a restart makes: the program's own (the auto-start, with its dependency
  // check) where it is set, else the start sequence alone.
  ServerStart start_again;
};

// The running program's settings: its own origin and the full limit.
ServerStartSettings default_start_settings(const AppHandle& app);

// Asks /health every cycle (2 s request time-out, 2 s pause) until a 2xx reply, the child's
// end (child_ended gives its exit status once it has ended), or the limit has passed.
Task<Result<void>> wait_ready(const AppHandle& app, const HttpClient& client,
                              std::function<std::optional<ExitStatus>()> child_ended,
                              int limit_seconds);

// The start sequence, unless another is under way or a live server is stored.
Task<void> server_lifecycle_task(AppHandle app, std::string token, HttpClient client);
Task<void> server_lifecycle_task(AppHandle app, std::string token, HttpClient client,
                                 ServerStartSettings settings);

// The commands: start a server without waiting for it; end the stored server, and one still
// being started, and any restart to come.
void start_tts_server(const AppHandle& app);
void start_tts_server(const AppHandle& app, ServerStartSettings settings);
void tts_shutdown(const AppHandle& app);

// The window-close handler's part: ends the stored server and one still being started, and
// keeps any start sequence from leaving a server behind afterwards.
void end_servers_on_close(const AppHandle& app);

}  // namespace sorelvian

#include "speech/server/server_lifecycle.h"

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/shared_state.h"
#include "speech/server/server_api.h"
#include "speech/server/server_launch.h"
#include "speech/server/server_watch.h"

namespace sorelvian {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto kReadinessRequestTimeout = 2s;
constexpr auto kReadinessPause = 2s;

bool holds_live_server(ServerHandle& server) {
  return server.process && !server.process->try_wait();
}

// Claims the right to run the start sequence: refused while another sequence runs or a live
// server is stored. The stop count at the claim, which a stop asked for later raises.
std::optional<std::uint64_t> claim_start(const AppHandle& app) {
  auto& claim = app.state<ServerStartClaim>();
  auto& server = app.state<ServerHandle>();
  std::lock_guard lock(server.mutex);
  if (claim.running || holds_live_server(server)) return std::nullopt;
  claim.running = true;
  return server.stops;
}

std::string early_exit_text(const ExitStatus& status) {
  return "Server process thoát sớm (code: " + exit_code_text(status) + "). Xem quelto_server.log";
}

// Whether a /health request got a 2xx reply; its body is not read.
Task<bool> health_answers(const AppHandle& app, const HttpClient& client) {
  co_return co_await run_blocking(app.runtime().blocking_pool(), [&] {
    HttpRequest request;
    request.url = server_url("/health");
    request.timeout = kReadinessRequestTimeout;
    long status = 0;
    auto reply = client.stream(
        request,
        [&](const HttpResponseHead& head) {
          status = head.status;
          return false;
        },
        nullptr);
    if (reply && status == 0) status = reply->status;
    return reply.ok() && status >= 200 && status < 300;
  });
}

// Keeps the spawned server where the close handler and tts_shutdown find it. When either
// came first, the server is ended at once and its end is given back, so that the sequence
// reports it as it reports a server ended a moment after it was kept.
std::optional<ExitStatus> record_starting(ServerHandle& server, ChildProcess child,
                                          std::uint64_t stops) {
  std::lock_guard lock(server.mutex);
  if (server.stop_asked_since(stops)) {
    (void)child.kill();
    return child.wait();
  }
  server.starting = std::move(child);
  return std::nullopt;
}

// Whether the server being started has ended: killed by the close handler, or by itself.
std::optional<ExitStatus> starting_ended(ServerHandle& server) {
  std::lock_guard lock(server.mutex);
  if (!server.starting) return ExitStatus{std::nullopt};
  return server.starting->try_wait();
}

std::optional<ChildProcess> take_starting(ServerHandle& server) {
  std::lock_guard lock(server.mutex);
  return std::exchange(server.starting, std::nullopt);
}

void report_start_failure(const AppHandle& app, const std::string& console_prefix,
                          const std::string& message) {
  std::cerr << ("[quelto] " + console_prefix + ": " + message + "\n");
  {
    auto& claim = app.state<ServerStartClaim>();
    auto& server = app.state<ServerHandle>();
    std::lock_guard lock(server.mutex);
    claim.running = false;
    server.last_start_failure = message;
  }
  emit_lifecycle(app, {{"event", "server_error"}, {"message", message}});
}

// Steps 1 to 6: the caller holds the claim, taken at that stop count, which is given back here.
Task<void> run_start_sequence(AppHandle app, std::string token, HttpClient client,
                              ServerStartSettings settings, std::uint64_t stops) {
  emit_lifecycle(app, {{"event", "server_starting"}});
  // A stale server is one that a run before this one left behind, which the program's own
  // start has swept. A restart leaves whatever listens alone: a server of ours on the port now
  // is another running copy's, and ending it would have that copy end this one's in turn.
  std::optional<std::filesystem::path> own_script;
  if (!settings.restart) own_script = server_script(settings.origin);
  auto port_free = co_await kill_stale_server(std::move(own_script));
  if (!port_free) {
    report_start_failure(app, "server port busy", port_free.error());
    co_return;
  }

  auto child = spawn_server(settings.origin, token,
                            settings.restart ? LogStart::Appended : LogStart::Emptied);
  if (!child) {
    report_start_failure(app, "spawn server failed", child.error());
    co_return;
  }
  auto& server = app.state<ServerHandle>();
  Result<void> ready;
  if (auto ended_before_kept = record_starting(server, std::move(child).value(), stops))
    ready = fail(early_exit_text(*ended_before_kept));
  else
    ready = co_await wait_ready(
        app, client, [&] { return starting_ended(server); }, settings.readiness_limit_seconds);
  if (!ready) {
    bool ended_by_itself = false;
    if (auto failed = take_starting(server)) {
      ended_by_itself = failed->try_wait().has_value();
      (void)failed->kill();
    }
    report_start_failure(app, "server ready failed", ready.error());
    // A server that died while it started is started again as one that died later is.
    if (ended_by_itself && !settings.restart)
      restart_ended_server(app, std::move(token), std::move(client), std::move(settings), stops,
                           ready.error());
    co_return;
  }

  emit_lifecycle(app, {{"event", "server_ready"}, {"message", "TTS server sẵn sàng"}});
  auto& claim = app.state<ServerStartClaim>();
  std::optional<pid_t> stored;
  Result<UniqueFd> end = fail("no server stored");
  {
    std::lock_guard lock(server.mutex);
    claim.running = false;
    // A stop asked for meanwhile has ended this server already.
    if (!server.stop_asked_since(stops) && server.starting) {
      // A handle already here belongs to a process that has ended; dropping it ends nothing.
      server.process = std::exchange(server.starting, std::nullopt);
      server.failure.reset();
      ++server.servers_stored;
      stored = server.process->pid();
      end = server.process->end_descriptor();
    }
  }
  if (!stored) co_return;
  if (!end) {
    std::cerr << ("[quelto] the server's end cannot be watched: " + end.error() + "\n");
    co_return;
  }
  watch_stored_server(app, std::move(token), std::move(client), std::move(settings),
                      {*stored, stops}, std::move(end).value());
}

}  // namespace

std::string exit_code_text(const ExitStatus& status) {
  return status.code ? "Some(" + std::to_string(*status.code) + ")" : "None";
}

void emit_lifecycle(const AppHandle& app, const nlohmann::json& payload) {
  app.emit(kLifecycleEvent, payload);
}

ServerStartSettings default_start_settings(const AppHandle& app) {
  ServerStartSettings settings;
  settings.origin = discovery_origin(app);
  return settings;
}

Task<Result<void>> wait_ready(const AppHandle& app, const HttpClient& client,
                              std::function<std::optional<ExitStatus>()> child_ended,
                              int limit_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  for (;;) {
    if (co_await health_answers(app, client)) co_return Result<void>();
    if (auto ended = child_ended()) co_return fail(early_exit_text(*ended));
    if (std::chrono::steady_clock::now() >= deadline)
      co_return fail("Server không sẵn sàng sau " + std::to_string(limit_seconds) +
                     "s — xem quelto_server.log");
    co_await sleep_for(kReadinessPause);
  }
}

Task<void> server_lifecycle_task(AppHandle app, std::string token, HttpClient client) {
  auto settings = default_start_settings(app);
  co_await server_lifecycle_task(std::move(app), std::move(token), std::move(client),
                                 std::move(settings));
}

Task<void> server_lifecycle_task(AppHandle app, std::string token, HttpClient client,
                                 ServerStartSettings settings) {
  // A start asked for while another sequence waits joins that one: a second sweep would
  // end the first sequence's server as soon as it listens.
  auto stops = claim_start(app);
  if (!stops) co_return;
  co_await run_start_sequence(std::move(app), std::move(token), std::move(client),
                              std::move(settings), *stops);
}

void start_tts_server(const AppHandle& app) {
  start_tts_server(app, default_start_settings(app));
}

void start_tts_server(const AppHandle& app, ServerStartSettings settings) {
  const std::string token = app.state<ServerToken>().value;
  const HttpClient client = app.state<HttpClient>();
  app.runtime().spawn(server_lifecycle_task(app, token, client, std::move(settings)));
}

void tts_shutdown(const AppHandle& app) {
  auto& server = app.state<ServerHandle>();
  std::lock_guard lock(server.mutex);
  // Seen by the watch of the stored server, a start under way and a restart to come alike.
  ++server.stops;
  if (server.process) (void)server.process->kill();
  if (server.starting) (void)server.starting->kill();
}

void end_servers_on_close(const AppHandle& app) {
  auto& server = app.state<ServerHandle>();
  std::lock_guard lock(server.mutex);
  server.closed = true;
  if (server.process) (void)server.process->kill();
  if (server.starting) (void)server.starting->kill();
}

}  // namespace sorelvian

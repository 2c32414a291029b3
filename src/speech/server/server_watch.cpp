/*
 * Keeps the stored server watched and starts it again when it ends by itself. watch waits on the
 * process's end descriptor, then reaps the stored process under the ServerHandle mutex. Unless a
 * stop was asked since the stored stop count, it hands the end to restart_server. That loop takes
 * a pause from the restart budget, sleeps, and runs a start: the settings' start_again when set,
 * else the plain start sequence. It stops once a start stores a server or another sequence holds
 * the claim, and it records the failure through give_up when the budget is spent.
 */
#include "speech/server/server_watch.h"

#include <chrono>
#include <iostream>
#include <mutex>
#include <utility>

#include "core/shared_state.h"
#include "speech/server/restart_budget.h"
#include "speech/server/server_log.h"

namespace sorelvian {
namespace {

// The restarts are used up: the reason is kept, with the log's last lines, for the page.
void give_up(const AppHandle& app, const ServerStartSettings& settings, std::uint64_t stops,
             const std::string& reason) {
  std::cerr << ("[quelto] Not starting the server again: " + reason + "\n");
  std::string failure = reason + "\nĐã khởi động lại " + std::to_string(kMaxRestarts) +
                        " lần trong " + std::to_string(kRestartWindow.count()) +
                        " phút; không thử lại nữa.";
  if (auto tail = server_log_tail(settings.origin, kFailureLogLines); !tail.empty())
    failure += "\n\nquelto_server.log:\n" + tail;
  auto& server = app.state<ServerHandle>();
  std::lock_guard lock(server.mutex);
  // A stop asked for meanwhile means the end was wanted, so no failure is shown to the page.
  if (!server.stop_asked_since(stops)) server.failure = std::move(failure);
}

// Starts the server again after each end, within the budget, until a start stores a server
// (which is then watched on its own), another start under way takes over, or a stop is asked.
Task<void> restart_server(AppHandle app, std::string token, HttpClient client,
                          ServerStartSettings settings, std::uint64_t stops, std::string reason) {
  auto& server = app.state<ServerHandle>();
  auto& claim = app.state<ServerStartClaim>();
  // Marks each start made here as a restart: the log is appended to, and a server that dies before
  // it is ready is left to this loop rather than started again by the sequence itself.
  settings.restart = true;
  for (;;) {
    std::optional<std::chrono::seconds> pause;
    {
      std::lock_guard lock(server.mutex);
      if (server.stop_asked_since(stops)) co_return;
      // An empty pause means the budget is spent.
      pause = take_restart(server.restarts, std::chrono::steady_clock::now());
    }
    if (!pause) {
      give_up(app, settings, stops, reason);
      co_return;
    }
    std::cerr << ("[quelto] Starting the server again in " + std::to_string(pause->count()) +
                  "s\n");
    co_await sleep_for(*pause);
    std::uint64_t stored_before = 0;
    {
      std::lock_guard lock(server.mutex);
      // A stop may have come during the sleep.
      if (server.stop_asked_since(stops)) co_return;
      // Cleared so that the text read after the start is this start's own failure.
      server.last_start_failure.clear();
      stored_before = server.servers_stored;
    }
    // Named before it is awaited (see support/runtime.h).
    Task<void> start = settings.start_again ? settings.start_again(app, token, client, settings)
                                            : server_lifecycle_task(app, token, client, settings);
    co_await std::move(start);
    std::lock_guard lock(server.mutex);
    // A held claim means another sequence is under way and will answer; a changed count means this
    // start stored a server, which already has its own watch.
    if (claim.running || server.servers_stored != stored_before) co_return;
    // A start that ends without a failure text, such as one that found its dependencies missing,
    // gives the fallback reason.
    reason = server.last_start_failure.empty() ? "Server không được khởi động lại"
                                               : server.last_start_failure;
  }
}

Task<void> watch(AppHandle app, std::string token, HttpClient client, ServerStartSettings settings,
                 StoredServer stored, UniqueFd end) {
  co_await wait_readable(std::move(end));
  auto& server = app.state<ServerHandle>();
  std::optional<ExitStatus> status;
  {
    std::lock_guard lock(server.mutex);
    // Replaced meanwhile: its own watch follows the new one.
    if (!server.process || server.process->pid() != stored.pid) co_return;
    // Reaped here, so that no zombie is left behind.
    status = server.process->try_wait();
    if (!status) {
      std::cerr << "[quelto] the server's end could not be awaited\n";
      co_return;
    }
    server.process.reset();
    // The handle is dropped before this check, so a wanted end is reaped too but never restarted.
    if (server.stop_asked_since(stored.stops)) co_return;
  }
  std::string reason = "Server process đã dừng (code: " + exit_code_text(*status) + ")";
  std::cerr << ("[quelto] " + reason + "\n");
  co_await restart_server(std::move(app), std::move(token), std::move(client), std::move(settings),
                          stored.stops, std::move(reason));
}

}  // namespace

void watch_stored_server(const AppHandle& app, std::string token, HttpClient client,
                         ServerStartSettings settings, StoredServer server, UniqueFd end) {
  app.runtime().spawn(
      watch(app, std::move(token), std::move(client), std::move(settings), server, std::move(end)));
}

void restart_ended_server(const AppHandle& app, std::string token, HttpClient client,
                          ServerStartSettings settings, std::uint64_t stops, std::string reason) {
  app.runtime().spawn(restart_server(app, std::move(token), std::move(client), std::move(settings),
                                     stops, std::move(reason)));
}

std::optional<std::string> server_failure(const AppHandle& app) {
  auto& server = app.state<ServerHandle>();
  std::lock_guard lock(server.mutex);
  // Returned as a copy taken under the lock.
  return server.failure;
}

}  // namespace sorelvian

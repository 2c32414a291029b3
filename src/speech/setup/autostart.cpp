/*
 * Wraps the start sequence in a check of what the server needs on disk. autostart_settings points
 * start_again back at autostart_task, so each restart made by the watch repeats the check before
 * the sequence runs.
 */
#include "speech/setup/autostart.h"

#include <iostream>
#include <utility>

#include "speech/setup/model_checks.h"

namespace sorelvian {

ServerStartSettings autostart_settings(const AppHandle& app) {
  ServerStartSettings settings = default_start_settings(app);
  settings.start_again = [](AppHandle app, std::string token, HttpClient client,
                            ServerStartSettings settings) {
    return autostart_task(std::move(app), std::move(token), std::move(client), std::move(settings));
  };
  return settings;
}

Task<void> autostart_task(AppHandle app, std::string token, HttpClient client) {
  auto settings = autostart_settings(app);
  co_await autostart_task(std::move(app), std::move(token), std::move(client), std::move(settings));
}

Task<void> autostart_task(AppHandle app, std::string token, HttpClient client,
                          ServerStartSettings settings) {
  bool python_ready = python_runtime_ready(settings.origin);
  bool base_model_ready = installed_under_any(model_roots(settings.origin), base_model_installed);
  // Both checks run before either is reported, so the need_setup event carries both flags; the
  // sequence is not run and no start failure is recorded.
  if (!python_ready || !base_model_ready) {
    std::cerr << "[quelto] Local dependencies missing. Waiting for user setup.\n";
    emit_lifecycle(app, {{"base_model_ready", base_model_ready},
                         {"event", "need_setup"},
                         {"python_ready", python_ready}});
    co_return;
  }
  // The settings go on unchanged, start_again included, so later restarts also pass through this
  // check.
  co_await server_lifecycle_task(std::move(app), std::move(token), std::move(client),
                                 std::move(settings));
}

}  // namespace sorelvian

#pragma once

// The set-up hook and the window-event handler that tie the main window to the speech engine.

#include <cstdint>
#include <string>

#include "core/app_handle.h"
#include "shell/shell.h"
#include "support/http_client.h"

namespace sorelvian {

struct LogicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const LogicalSize&) const = default;
};

// Three quarters of the monitor's logical size, clamped to 1024-1600 by 700-1000.
LogicalSize first_run_window_size(const MonitorInfo& monitor);

// Sizes and centres the main window on a first run, then starts the server's auto-start task.
// Never fails.
void setup_app(const AppHandle& app, const std::string& token, const HttpClient& http);

// Kills the stored speech server when a window is asked to close, without waiting for it.
void handle_window_event(const AppHandle& app, const WindowEvent& event);

}  // namespace sorelvian

#include "lib/window_setup.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/shared_state.h"
#include "shell/window_state.h"
#include "speech/jobs/job_runs.h"
#include "speech/server/server_lifecycle.h"
#include "speech/setup/autostart.h"

namespace sorelvian {
namespace {

// Saturating conversion: negatives give 0, fractions are dropped.
std::uint32_t saturate_u32(double value) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

// Whether the shell restored the main window from the state file: a file that holds no
// readable state of it (damaged, empty, of another window) restored nothing, so the window
// still stands at its configured size and gets the first run's.
bool window_state_saved(const AppHandle& app) {
  auto folder = app.app_data_dir();
  if (!folder) return true;  // nothing to decide from: leave the window as restored
  return read_window_states(*folder / kWindowStateFile).contains("main");
}

}  // namespace

LogicalSize first_run_window_size(const MonitorInfo& monitor) {
  double width = static_cast<double>(monitor.width_px) / monitor.scale_factor * 0.75;
  double height = static_cast<double>(monitor.height_px) / monitor.scale_factor * 0.75;
  return {std::clamp<std::uint32_t>(saturate_u32(width), 1024, 1600),
          std::clamp<std::uint32_t>(saturate_u32(height), 700, 1000)};
}

void setup_app(const AppHandle& app, const std::string& token, const HttpClient& http) {
  if (!window_state_saved(app)) {
    if (WindowControl* window = app.window("main")) {
      if (auto monitor = window->current_monitor()) {
        auto size = first_run_window_size(*monitor);
        (void)window->set_logical_size(size.width, size.height);
        (void)window->center();
      }
    }
  }
  app.runtime().spawn(autostart_task(app, token, http));
}

void handle_window_event(const AppHandle& app, const WindowEvent& event) {
  if (event.kind != WindowEventKind::CloseRequested) return;
  end_servers_on_close(app);
  // The process ends with the window, before a stream thread would see its server gone.
  app.state<JobRuns>().interrupt_all();
}

}  // namespace sorelvian

#pragma once

// What every command body and hook receives: events to the page, the application's folders,
// the shared state, the runtime and the shell's windows. Tests build one without a window.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/state_registry.h"
#include "support/result.h"
#include "support/runtime.h"

namespace sorelvian {

struct MonitorInfo {
  std::uint32_t width_px = 0;
  std::uint32_t height_px = 0;
  double scale_factor = 1.0;
};

// One of the shell's windows, used from the main thread only.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual std::optional<MonitorInfo> current_monitor() = 0;
  virtual Result<void> set_logical_size(std::uint32_t width, std::uint32_t height) = 0;
  virtual Result<void> center() = 0;
};

// What the running shell offers the program.
class ShellPort {
 public:
  virtual ~ShellPort() = default;
  // Runs work on the main thread, after the current call returns. Safe from any thread.
  virtual void post_to_main(std::function<void()> work) = 0;
  // Broadcasts a named event with a JSON payload to the page, keys in the payload's own
  // order. Safe from any thread.
  virtual void emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;
  // The window with that label, or null. Main thread only.
  virtual WindowControl* window(std::string_view label) = 0;
};

struct AppContext {
  std::string identifier;
  StateRegistry state;
  Runtime* runtime = nullptr;
  ShellPort* shell = nullptr;
};

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppContext> context) : context_(std::move(context)) {}

  void emit(const std::string& event, const nlohmann::ordered_json& payload) const {
    context_->shell->emit(event, payload);
  }
  void post_to_main(std::function<void()> work) const {
    context_->shell->post_to_main(std::move(work));
  }
  WindowControl* window(std::string_view label) const { return context_->shell->window(label); }

  // The application's folder in the roaming application-data folder (settings, window state).
  std::optional<std::filesystem::path> app_data_dir() const;
  // The application's folder in the local application-data folder (runtime, models, log).
  std::optional<std::filesystem::path> app_local_data_dir() const;

  template <class T>
  T& state() const {
    return context_->state.get<T>();
  }
  StateRegistry& registry() const { return context_->state; }
  Runtime& runtime() const { return *context_->runtime; }
  const std::string& identifier() const { return context_->identifier; }

 private:
  std::shared_ptr<AppContext> context_;
};

}  // namespace sorelvian

#pragma once

// A shell without a window system: the same loop, hooks and page-call path as the real one,
// driven from code. Tests use it to run the program's start-up and commands.

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "shell/shell.h"

namespace sorelvian {

class HeadlessWindow : public WindowControl {
 public:
  HeadlessWindow(const WindowConfig& config, std::optional<MonitorInfo> monitor);
  std::optional<MonitorInfo> current_monitor() override { return monitor_; }
  Result<void> set_logical_size(std::uint32_t width, std::uint32_t height) override;
  Result<void> center() override;

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  bool centered() const { return centered_; }

 private:
  std::optional<MonitorInfo> monitor_;
  std::uint32_t width_;
  std::uint32_t height_;
  bool centered_ = false;
};

struct EmittedEvent {
  std::string name;
  nlohmann::json payload;
  // The payload as sent, keys in their order.
  std::string text;
};

class HeadlessShell : public Shell, public ShellPort {
 public:
  explicit HeadlessShell(std::optional<MonitorInfo> monitor = MonitorInfo{1920, 1080, 1.0});

  // Shell
  void add_plugin(PluginRegistration plugin) override;
  void install(ShellHooks hooks) override;
  ShellPort& port() override { return *this; }
  Result<int> run(const AppConfig& config, const AppHandle& app) override;

  // ShellPort
  void post_to_main(std::function<void()> work) override;
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override;
  WindowControl* window(std::string_view label) override;

  // Driving from any thread.
  void call(PageCall call);
  void request_close(const std::string& label);
  // Blocks until the loop is running and the set-up hook has returned.
  void wait_until_ready();

  const std::vector<PluginRegistration>& plugins() const { return plugins_; }
  std::vector<EmittedEvent> events() const;
  HeadlessWindow* headless_window(const std::string& label);
  // The handle the loop runs with; set once the loop has started.
  std::optional<AppHandle> app() const;

 private:
  std::optional<MonitorInfo> monitor_;
  std::vector<PluginRegistration> plugins_;
  ShellHooks hooks_;
  std::map<std::string, std::unique_ptr<HeadlessWindow>, std::less<>> windows_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<EmittedEvent> events_;
  std::optional<AppHandle> app_;
  bool ready_ = false;
  bool quit_ = false;
};

}  // namespace sorelvian

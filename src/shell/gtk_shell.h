#pragma once

// The desktop shell over GTK 3 and WebKitGTK: the windows of the configuration, each with a
// web view that shows the packed page on the page's own scheme, the bridge between the page
// and the program, the asset server, the grant of shell operations, the window-state,
// dialog, updater and process plug-ins, and the GLib main loop as the event loop.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/instance_lock.h"
#include "shell/shell.h"

namespace sorelvian {

struct GtkShellOptions {
  // Lets WebKitWebDriver control the web view (the program was started with --automation).
  bool automation = false;
  // What a restart starts again: the program file at its install path (where an update puts
  // the new one), with the command line.
  std::filesystem::path program;
  std::vector<std::string> command_line;
  // The application folder's lock, held while the program runs; the shell writes into it how
  // the program is reached on the session bus, so that a second start can ask it to present
  // its window (shell/instance.h).
  std::optional<InstanceLock> instance;
};

class GtkShell : public Shell, public ShellPort {
 public:
  explicit GtkShell(GtkShellOptions options);
  ~GtkShell() override;

  // Shell
  void add_plugin(PluginRegistration plugin) override;
  void install(ShellHooks hooks) override;
  ShellPort& port() override { return *this; }
  Result<int> run(const AppConfig& config, const AppHandle& app) override;

  // ShellPort
  void post_to_main(std::function<void()> work) override;
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override;
  WindowControl* window(std::string_view label) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace sorelvian

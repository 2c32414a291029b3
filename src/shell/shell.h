#pragma once

// The desktop shell as the program sees it: plug-ins, the program's three hooks, and an
// event loop that runs until the last window has closed.

#include <functional>
#include <string>
#include <vector>

#include "core/app_config.h"
#include "core/app_handle.h"
#include "core/page_call.h"
#include "shell/grant.h"
#include "support/result.h"

namespace sorelvian {

enum class PluginKind { WindowState, Dialogs, Updater, Process };

struct PluginRegistration {
  PluginKind kind;
  // The window-state plug-in's file in the roaming application folder.
  std::string state_file;
};

enum class WindowEventKind { CloseRequested, Destroyed, Resized, Moved, Focused, Other };

struct WindowEvent {
  std::string window_label;
  WindowEventKind kind = WindowEventKind::Other;
};

struct ShellHooks {
  // Takes a page call, or declines it (the shell then answers "Command … not found").
  std::function<bool(PageCall&)> dispatch;
  // Runs once, when the loop is ready and the windows exist.
  std::function<void(const AppHandle&)> setup;
  // Runs for every event of every window; never prevents a close.
  std::function<void(const WindowEvent&)> window_event;
};

class Shell {
 public:
  virtual ~Shell() = default;
  virtual void add_plugin(PluginRegistration plugin) = 0;
  virtual void install(ShellHooks hooks) = 0;
  // What commands and hooks use to reach the shell; valid for the shell's lifetime.
  virtual ShellPort& port() = 0;
  // Runs the event loop until the last window has closed; the loop's exit code.
  virtual Result<int> run(const AppConfig& config, const AppHandle& app) = 0;
};

// The text a call of an unknown command fails with.
std::string unknown_command_text(const std::string& command);

// Routes one page call through the hooks: the command table, or the not-found answer.
void route_page_call(const ShellHooks& hooks, PageCall call);

// The shell's own operations (window, dialogs, app, process, updater). Main thread only.
class ShellOperations {
 public:
  virtual ~ShellOperations() = default;
  // Runs the operation for the page of the window and answers through respond, now or later
  // on the main thread. Returns false, leaving respond untouched, when there is no such
  // operation.
  virtual bool run(const ShellOperation& operation, const std::string& window_label,
                   const CallPayload& payload, Responder& respond) = 0;
};

// Routes one call from the page of a window: a shell operation goes through the grant to the
// shell's operations, anything else to the command table. The origin is kPageOriginName for
// the page's own.
void route_bridge_call(const ShellHooks& hooks, const ShellGrant& grant,
                       ShellOperations& operations, const std::string& window_label,
                       std::string_view origin, PageCall call);

}  // namespace sorelvian

#pragma once

// One window of the desktop shell: its GTK window and web view, and what the set-up hook may
// do with it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <string>

#include "shell/event_outbox.h"
#include "shell/gtk_shell.h"
#include "shell/window_state.h"

namespace sorelvian {

struct ShellWindow;

// What a window's signal handlers ask of the shell that made it.
class WindowHost {
 public:
  virtual void window_event(const std::string& label, WindowEventKind kind) = 0;
  // Closes the window through the shell's one close path, once the current call has returned.
  virtual void request_close(const std::string& label) = 0;
  virtual void on_bridge_message(ShellWindow& window, JSCValue* message,
                                 WebKitScriptMessageReply* reply) = 0;

 protected:
  ~WindowHost() = default;
};

class GtkWindowControl : public WindowControl {
 public:
  explicit GtkWindowControl(ShellWindow& window) : window_(window) {}
  std::optional<MonitorInfo> current_monitor() override;
  Result<void> set_logical_size(std::uint32_t width, std::uint32_t height) override;
  Result<void> center() override;

 private:
  ShellWindow& window_;
};

struct ShellWindow {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WindowHost* host = nullptr;
  GtkWindowControl control{*this};
  // Kept current as the window changes, and saved when it closes.
  SavedWindowState state;
  bool closing = false;
  // The program's events on their way to this window's page, and the answers behind them.
  std::optional<EventOutbox> events;
};

// Whether a window of the saved state would lie at least in part on one of the monitors.
bool on_some_monitor(GdkDisplay* display, const SavedWindowState& state);

}  // namespace sorelvian

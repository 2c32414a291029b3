/*
 * Wires a ShellWindow's GTK and WebKit signals to the window's host. Size and position are copied
 * into the window's state only while it is neither maximised nor fullscreen, flags that the
 * window-state handler keeps current; resizes and focus are reported as window events, and the
 * close button and the page's own close both go to the host's close path. Navigation is filtered
 * by the page's origin, and bridge messages reach the host together with their reply.
 */
#include "shell/window_signals.h"

#include <string>

#include "shell/bridge_script.h"
#include "shell/page_scheme.h"

namespace sorelvian {
namespace {

// Returning FALSE here and in the other window event handlers lets GTK's default handling go on.
gboolean on_configure_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  // The size to restore is the window's own, not that of the maximised or full screen.
  if (window->state.maximized || window->state.fullscreen) return FALSE;
  int width = 0;
  int height = 0;
  // Read from the window rather than the event, so the saved size is the one gtk_window_get_size
  // reports.
  gtk_window_get_size(window->window, &width, &height);
  gtk_window_get_position(window->window, &window->state.x, &window->state.y);
  window->state.width = static_cast<std::uint32_t>(width);
  window->state.height = static_cast<std::uint32_t>(height);
  // Reported only after the state is stored, so the host sees the new size; nothing is reported
  // while maximised or fullscreen.
  window->host->window_event(window->label, WindowEventKind::Resized);
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  // Both flags are replaced from each event's new state, so leaving maximised clears the flag that
  // on_configure_event checks.
  window->state.maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  window->state.fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->host->window_event(window->label, WindowEventKind::Focused);
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->host->request_close(window->label);
  return TRUE;  // the close path destroys the window itself
}

// The page asking its view to close takes the same path as the window's close button.
void on_view_close(WebKitWebView*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->host->request_close(window->label);
}

// The web view stays on the page's origin: every other navigation and every new window is
// refused. Links out go through the program's open_url command.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // Responses are left to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // New-window requests fail the type test and are ignored even when their URI is on the origin.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && on_page_origin(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  // TRUE claims the message, leaving the reply object with the host to answer.
  window->host->on_bridge_message(*window, message, reply);
  return TRUE;
}

}  // namespace

void connect_window_signals(ShellWindow& window) {
  GtkWidget* widget = GTK_WIDGET(window.window);
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), &window);
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure_event), &window);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), &window);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_in), &window);
  g_signal_connect(window.view, "close", G_CALLBACK(on_view_close), &window);
  // No data: the decision needs only the request's URI.
  g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

void connect_bridge_messages(WebKitUserContentManager* content, ShellWindow& window) {
  std::string signal = "script-message-with-reply-received::" + std::string(kBridgeHandlerName);
  // Connected before the handler is registered, so no message can arrive unheard; the detail after
  // "::" limits the signal to this handler's name.
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_bridge_message), &window);
  // nullptr registers the handler in the default script world.
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, std::string(kBridgeHandlerName).c_str(), nullptr);
}

}  // namespace sorelvian

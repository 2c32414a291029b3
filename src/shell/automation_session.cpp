/*
 * Turns on WebDriver automation for a web context. When a session starts, it tells the session the
 * product name and version, and answers each of its requests for a new view with the main window's
 * view. The target travels as signal data, so both callbacks read the caller's AutomationTarget.
 */
#include "shell/automation_session.h"

#include <cstdio>

namespace sorelvian {
namespace {

WebKitWebView* on_automation_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<const AutomationTarget*>(data)->main_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* target = static_cast<const AutomationTarget*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, target->product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Parts the version lacks stay 0; for example, "2.5" becomes 2.5.0.
  std::sscanf(target->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_web_view), data);
}

}  // namespace

void allow_automation(WebKitWebContext* context, const AutomationTarget& target) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started),
                   const_cast<AutomationTarget*>(&target));
}

}  // namespace sorelvian

#pragma once

// The hand-over of the program's web context to a WebDriver session: what the session learns
// of the program, and the view it drives.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace sorelvian {

struct AutomationTarget {
  std::string product_name;
  std::string version;  // "major.minor.micro"
  // The view a session's new browsing context is: the main window's, or none.
  std::function<WebKitWebView*()> main_view;
};

// Allows automation on `context`; `target` must outlive it.
void allow_automation(WebKitWebContext* context, const AutomationTarget& target);

}  // namespace sorelvian

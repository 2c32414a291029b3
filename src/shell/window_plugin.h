#pragma once

// The window plug-in: the page's own window minimised, maximised, restored, moved with the
// pointer and closed, and its queries (position, size, monitors, scale factor, theme, title,
// the maximised, minimised, fullscreen, visible, focused, decorated and resizable tests). Main
// thread only.

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "core/page_call.h"

namespace sorelvian {

// Runs the window operation `name` on window; a close goes through request_close, which must
// not close the window before the answer has gone out. False when there is no such operation.
bool run_window_operation(GtkWindow* window, const std::string& name,
                          const std::function<void()>& request_close, Responder& respond);

}  // namespace sorelvian

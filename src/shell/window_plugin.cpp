#include "shell/window_plugin.h"

namespace sorelvian {
namespace {

void start_dragging(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
}

}  // namespace

bool run_window_operation(GtkWindow* window, const std::string& name,
                          const std::function<void()>& request_close, Responder& respond) {
  if (name == "is_maximized") {
    respond(nlohmann::ordered_json(static_cast<bool>(gtk_window_is_maximized(window))));
    return true;
  }
  if (name == "minimize") {
    gtk_window_iconify(window);
  } else if (name == "maximize") {
    gtk_window_maximize(window);
  } else if (name == "unmaximize") {
    gtk_window_unmaximize(window);
  } else if (name == "start_dragging") {
    start_dragging(window);
  } else if (name == "close") {
    // Answered first: the page goes away with the window.
    request_close();
  } else {
    return false;
  }
  respond(nlohmann::ordered_json(nullptr));
  return true;
}

}  // namespace sorelvian

/*
 * Answers the page's requests about its own GTK window and carries out its window commands.
 * run_window_operation first asks query, which matches the name against the read-only questions
 * and builds a JSON answer from GTK and GDK state; a known query is answered at once. Otherwise
 * the name is matched against the commands, each answered with null, and an unknown name returns
 * false without calling respond. The helpers turn logical pixels into the physical pixels the page
 * counts in, and describe monitors, window state bits and the theme.
 */
#include "shell/window_plugin.h"

#include <cctype>
#include <optional>
#include <string>

namespace sorelvian {
namespace {

using nlohmann::ordered_json;

// Takes the pointer's current screen position and starts a move with the primary button there,
// stamped with the event being handled, so the window follows the pointer as if its title bar were
// dragged.
void start_dragging(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
}

// Positions and sizes go to the page in physical pixels, as the page's window API counts them.
ordered_json position_json(int x, int y, int scale) {
  // Logical coordinates times the scale factor: (100, 50) at scale 2 become x 200, y 100.
  return {{"x", x * scale}, {"y", y * scale}};
}

ordered_json size_json(int width, int height, int scale) {
  return {{"width", width * scale}, {"height", height * scale}};
}

// A null monitor answers JSON null, and a monitor without a model gets a null name. Its geometry
// is scaled by that monitor's own factor, not the window's, so a 1920 by 1080 logical area at
// scale 2 reads as 3840 by 2160.
ordered_json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? ordered_json(model) : ordered_json(nullptr)},
          {"size", size_json(area.width, area.height, scale)},
          {"position", position_json(area.x, area.y, scale)},
          {"scaleFactor", double(scale)}};
}

// A window not yet realised has no GdkWindow; it then reads as no state bits, so the minimised and
// fullscreen tests answer false.
GdkWindowState state_of(GtkWindow* window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  return surface ? gdk_window_get_state(surface) : GdkWindowState(0);
}

std::string theme_of(GtkWindow* window) {
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window));
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  std::string theme = name ? name : "";
  g_free(name);
  // Lower-cased byte by byte through unsigned char, as tolower requires, so "Adwaita-Dark" also
  // matches the suffix tests.
  for (char& c : theme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Dark themes name themselves so: "Adwaita-dark", "Adwaita:dark".
  bool dark = prefer_dark || theme.ends_with("-dark") || theme.ends_with(":dark");
  // Dark when either GTK's prefer-dark setting is on or the theme's name ends so; anything else is
  // light.
  return dark ? "dark" : "light";
}

// The window's queries, or none when name is no query.
std::optional<ordered_json> query(GtkWindow* window, const std::string& name) {
  GtkWidget* widget = GTK_WIDGET(window);
  GdkWindow* surface = gtk_widget_get_window(widget);
  // One scale factor, the widget's, serves every position and size answer here; monitors use their
  // own.
  int scale = gtk_widget_get_scale_factor(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  // Inner is the client area's origin on screen, outer the frame's corner; with no GdkWindow yet
  // both answer 0, 0.
  if (name == "inner_position" || name == "outer_position") {
    int x = 0;
    int y = 0;
    GdkRectangle frame{};
    if (surface && name == "inner_position") gdk_window_get_origin(surface, &x, &y);
    if (surface && name == "outer_position") {
      gdk_window_get_frame_extents(surface, &frame);
      x = frame.x;
      y = frame.y;
    }
    return position_json(x, y, scale);
  }
  if (name == "inner_size") {
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    return size_json(width, height, scale);
  }
  // Without a GdkWindow the zeroed frame stays, so the size reads 0 by 0.
  if (name == "outer_size") {
    GdkRectangle frame{};
    if (surface) gdk_window_get_frame_extents(surface, &frame);
    return size_json(frame.width, frame.height, scale);
  }
  if (name == "current_monitor")
    return monitor_json(surface ? gdk_display_get_monitor_at_window(display, surface) : nullptr);
  if (name == "primary_monitor") return monitor_json(gdk_display_get_primary_monitor(display));
  // Monitors in the display's own index order.
  if (name == "available_monitors") {
    ordered_json monitors = ordered_json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return monitors;
  }
  if (name == "scale_factor") return ordered_json(double(scale));
  if (name == "theme") return ordered_json(theme_of(window));
  if (name == "title") {
    const char* title = gtk_window_get_title(window);
    return ordered_json(title ? title : "");
  }
  if (name == "is_maximized") return ordered_json(bool(gtk_window_is_maximized(window)));
  if (name == "is_minimized")
    return ordered_json(bool(state_of(window) & GDK_WINDOW_STATE_ICONIFIED));
  if (name == "is_fullscreen")
    return ordered_json(bool(state_of(window) & GDK_WINDOW_STATE_FULLSCREEN));
  if (name == "is_visible") return ordered_json(bool(gtk_widget_get_visible(widget)));
  if (name == "is_focused") return ordered_json(bool(gtk_window_is_active(window)));
  if (name == "is_decorated") return ordered_json(bool(gtk_window_get_decorated(window)));
  if (name == "is_resizable") return ordered_json(bool(gtk_window_get_resizable(window)));
  // Not a query: the caller goes on to try the commands.
  return std::nullopt;
}

}  // namespace

bool run_window_operation(GtkWindow* window, const std::string& name,
                          const std::function<void()>& request_close, Responder& respond) {
  // A query's answer is sent as is and ends the call.
  if (auto answer = query(window, name)) {
    respond(std::move(*answer));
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
    // Unknown names leave respond uncalled, for the caller to report.
    return false;
  }
  // Every command answers null once started; none reports whether the window manager honoured it.
  respond(ordered_json(nullptr));
  return true;
}

}  // namespace sorelvian

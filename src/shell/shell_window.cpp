/*
 * Gives the set-up hook control over a GTK window: finds the monitor the window lies on, resizes
 * and centres the window while keeping its saved state in step, and tells whether a saved
 * placement would be visible on any monitor.
 */
#include "shell/shell_window.h"

#include <algorithm>

namespace sorelvian {
namespace {

GdkMonitor* monitor_of(ShellWindow& window) {
  GtkWidget* widget = GTK_WIDGET(window.window);
  // Realizing creates the GDK surface, so a window not yet shown still has one to look up.
  gtk_widget_realize(widget);
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (!surface) return nullptr;
  return gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), surface);
}

}  // namespace

std::optional<MonitorInfo> GtkWindowControl::current_monitor() {
  GdkMonitor* monitor = monitor_of(window_);
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  // A scale below 1 is raised to 1. Example: a 1280x720 logical monitor at scale 2 reports
  // 2560x1440 and scale 2.0.
  int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  // GDK measures in logical pixels; the monitor's size is asked for in physical ones.
  return MonitorInfo{static_cast<std::uint32_t>(area.width * scale),
                     static_cast<std::uint32_t>(area.height * scale), static_cast<double>(scale)};
}

Result<void> GtkWindowControl::set_logical_size(std::uint32_t width, std::uint32_t height) {
  // Zero in either dimension is refused, as is anything above G_MAXINT, which would not survive
  // the cast to int.
  if (width == 0 || height == 0 || width > G_MAXINT || height > G_MAXINT)
    return fail("unusable window size");
  gtk_window_resize(window_.window, static_cast<int>(width), static_cast<int>(height));
  // The stored size is the one asked for, recorded before GTK has applied it.
  window_.state.width = width;
  window_.state.height = height;
  return {};
}

Result<void> GtkWindowControl::center() {
  GdkMonitor* monitor = monitor_of(window_);
  if (!monitor) return fail("the window is on no monitor");
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  // The size just asked for, which the window may not have reached yet.
  int x = area.x + (area.width - static_cast<int>(window_.state.width)) / 2;
  int y = area.y + (area.height - static_cast<int>(window_.state.height)) / 2;
  // The position policy is set to none before the move, so the move alone places the window.
  gtk_window_set_position(window_.window, GTK_WIN_POS_NONE);
  gtk_window_move(window_.window, x, y);
  window_.state.x = x;
  window_.state.y = y;
  return {};
}

bool on_some_monitor(GdkDisplay* display, const SavedWindowState& state) {
  // Any overlap counts, so a window only partly on a monitor passes; a display with no monitors
  // gives false.
  GdkRectangle wanted{state.x, state.y, static_cast<int>(state.width),
                      static_cast<int>(state.height)};
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    if (gdk_rectangle_intersect(&wanted, &area, nullptr)) return true;
  }
  return false;
}

}  // namespace sorelvian

#include "platform/desktop_launch.h"

#include <gio/gio.h>

#include <iostream>
#include <string_view>

#include "platform/serial_worker.h"

namespace sorelvian {
namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
// Questions to the bus daemon itself, which answers at once; never to the file manager.
constexpr int kBusQueryTimeoutMs = 2000;

std::string take_error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

Result<std::string> file_uri(const std::filesystem::path& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) return fail(take_error_text(error));
  std::string text = uri;
  g_free(uri);
  return text;
}

GVariant* ask_bus(GDBusConnection* bus, const char* method, GVariant* arguments,
                  const char* reply_type) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", method, arguments,
                                     G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                     kBusQueryTimeoutMs, nullptr, nullptr);
}

// Whether a file manager runs under the name, or the bus can start one for it.
bool file_manager_available(GDBusConnection* bus) {
  if (GVariant* reply =
          ask_bus(bus, "NameHasOwner", g_variant_new("(s)", kFileManagerName), "(b)")) {
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    if (owned) return true;
  }
  GVariant* reply = ask_bus(bus, "ListActivatableNames", nullptr, "(as)");
  if (!reply) return false;
  bool activatable = false;
  GVariantIter* names = nullptr;
  const gchar* name = nullptr;
  g_variant_get(reply, "(as)", &names);
  while (g_variant_iter_loop(names, "&s", &name))
    if (std::string_view(name) == kFileManagerName) activatable = true;
  g_variant_iter_free(names);
  g_variant_unref(reply);
  return activatable;
}

// Sends ShowItems without asking for a reply: the file manager answers only once its window
// is up, and nothing here waits for that.
bool send_show_items(GDBusConnection* bus, const std::string& uri) {
  GDBusMessage* message = g_dbus_message_new_method_call(
      kFileManagerName, kFileManagerPath, "org.freedesktop.FileManager1", "ShowItems");
  const gchar* uris[] = {uri.c_str(), nullptr};
  g_dbus_message_set_body(message, g_variant_new("(^ass)", uris, ""));
  g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  gboolean sent = g_dbus_connection_send_message(bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                                 nullptr, nullptr);
  g_object_unref(message);
  // The message is queued for the bus's own thread; write it out before the connection may be
  // let go (that only waits for the local socket).
  return sent && g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

}  // namespace

Result<void> launch_default_handler(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
    return fail(take_error_text(error));
  return {};
}

Result<void> show_item_in_file_manager(const std::filesystem::path& item) {
  auto item_uri = file_uri(item);
  if (!item_uri) return item_uri.failure();
  auto folder_uri = file_uri(item.parent_path());
  if (!folder_uri) return folder_uri.failure();
  // The bus daemon answers at once when it is well, but a busy or hung one would hold the
  // caller (the window's own thread) up to the time-out of each question: the questions go
  // out from a thread of their own, and the result is only written to the console.
  static SerialWorker* bus_worker = new SerialWorker("file-manager");
  bus_worker->post([item = std::move(*item_uri), folder = std::move(*folder_uri)] {
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      bool shown = file_manager_available(bus) && send_show_items(bus, item);
      g_object_unref(bus);
      if (shown) return;
    }
    if (auto opened = launch_default_handler(folder); !opened)
      std::cerr << ("[show_in_folder] Không mở được thư mục " + folder + ": " + opened.error() +
                    "\n");
  });
  return {};
}

}  // namespace sorelvian

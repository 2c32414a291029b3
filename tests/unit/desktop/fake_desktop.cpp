/*
 * Sets up one process-wide fake desktop for tests. It creates a temporary folder holding a shell
 * handler that XDG MIME defaults select for web links, mail links and folders. It starts a private
 * dbus-daemon session bus and serves a fake org.freedesktop.FileManager1 object on its own GLib
 * main loop thread. Tests read what the handler received, block it with hold_handler, claim or
 * release the file manager name, stop the bus process, and collect ShowItems calls through
 * next_show_items. Environment variables pointing at the folder and the bus are set during
 * construction, before any test code runs.
 */
#include "fake_desktop.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "eventually.h"
#include "temp_home.h"

namespace sorelvian::testing {
namespace {

// Declares ShowItems(as uris, s startup_id); the "(as&s)" format in on_method_call must match
// these argument types.
constexpr const char* kFileManagerXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startup_id' direction='in'/></method>"
    "</interface></node>";

// Session bus on a unix socket in /tmp, with a policy that lets any client send, eavesdrop and own
// any name, so the fake can claim FileManager1.
constexpr const char* kBusConfig =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
    "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
    "<allow eavesdrop=\"true\"/>"
    "<allow own=\"*\"/></policy></busconfig>\n";

// Synchronous call to the bus daemon itself with the default timeout; errors are dropped and a
// failed call returns nullptr, so callers check before unref.
GVariant* call_bus(GDBusConnection* bus, const char* method, GVariant* arguments) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", method, arguments, nullptr,
                                     G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
}

// The bus ends with the test process, even when that process is killed.
void end_with_parent(gpointer) {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

}  // namespace

// A function-local static is built on first use with thread-safe initialisation and destroyed at
// exit, so every test shares one bus and one folder.
FakeDesktop& FakeDesktop::instance() {
  static FakeDesktop desktop;
  return desktop;
}

FakeDesktop::FakeDesktop() {
  // mkdtemp rewrites the XXXXXX in place, so the string becomes the created folder's path.
  std::string pattern = "/tmp/sorelvian-desktop-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  write_handler();
  start_bus();

  // The file manager's own connection; its calls are handled on the loop thread.
  context_ = g_main_context_new();
  // With context_ as the thread default while the connection is created, its incoming method calls
  // are dispatched on context_, which only the loop thread runs.
  g_main_context_push_thread_default(context_);
  file_manager_ = g_dbus_connection_new_for_address_sync(
      bus_address_.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kFileManagerXml, nullptr);
  static const GDBusInterfaceVTable vtable = {&FakeDesktop::on_method_call, nullptr, nullptr, {}};
  // The object is registered now, but callers reach it by name only after put_file_manager_on_bus;
  // this is passed as user data and arrives as self.
  g_dbus_connection_register_object(file_manager_, "/org/freedesktop/FileManager1",
                                    node->interfaces[0], &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  g_main_context_pop_thread_default(context_);

  loop_ = g_main_loop_new(context_, FALSE);
  // The loop thread makes context_ its default as well, so sources created during dispatch attach
  // there.
  loop_thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

FakeDesktop::~FakeDesktop() {
  if (file_manager_) g_object_unref(file_manager_);
  // Quit from inside the loop: a quit that comes before the loop has started is lost.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_, nullptr);
  g_source_attach(quit, context_);
  g_source_unref(quit);
  // The join must come before the loop and context are unreffed, because the thread still uses
  // them until the idle quit runs.
  if (loop_thread_.joinable()) loop_thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
  // The child was spawned unreaped, so waitpid collects it after SIGTERM.
  if (bus_pid_ > 0) {
    ::kill(bus_pid_, SIGTERM);
    ::waitpid(bus_pid_, nullptr, 0);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void FakeDesktop::write_handler() {
  std::string dir = folder_.string();
  // The script spins every 20 ms while the hold file exists, then appends its first argument as
  // one line of opened.log; paths are single-quoted, and the mkdtemp pattern adds no quote.
  write_file(folder_ / "fake-open",
             "#!/bin/sh\n"
             "while [ -e '" +
                 dir +
                 "/hold' ]; do sleep 0.02; done\n"
                 "printf '%s\\n' \"$1\" >> '" +
                 dir + "/opened.log'\n");
  ::chmod((folder_ / "fake-open").c_str(), 0755);
  // Exec passes the URI through %u, and the entry registers the script for http, https, mailto and
  // folders.
  write_file(folder_ / "data/applications/sorelvian-fake-open.desktop",
             "[Desktop Entry]\nType=Application\nName=Fake opener\nExec=" + dir +
                 "/fake-open %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
                 "x-scheme-handler/mailto;inode/directory;\n");
  const std::string defaults =
      "[Default Applications]\n"
      "x-scheme-handler/http=sorelvian-fake-open.desktop\n"
      "x-scheme-handler/https=sorelvian-fake-open.desktop\n"
      "x-scheme-handler/mailto=sorelvian-fake-open.desktop\n"
      "inode/directory=sorelvian-fake-open.desktop\n";
  // The same defaults go into both the data and config search folders, so a lookup through either
  // picks the fake opener.
  write_file(folder_ / "data/applications/mimeapps.list", defaults);
  write_file(folder_ / "config/mimeapps.list", defaults);
  // Only these folders: no handler of the machine's own can answer instead.
  ::setenv("XDG_DATA_DIRS", (folder_ / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (folder_ / "config").c_str(), 1);
  ::unsetenv("XDG_CURRENT_DESKTOP");
}

// --nofork keeps the daemon as the spawned child, so bus_pid_ can be stopped, continued and
// reaped; --print-address=1 writes the bus address to the piped stdout.
void FakeDesktop::start_bus() {
  write_file(folder_ / "bus.conf", kBusConfig);
  std::string config = "--config-file=" + (folder_ / "bus.conf").string();
  const gchar* argv[] = {"dbus-daemon", config.c_str(), "--nofork", "--print-address=1", nullptr};
  gint out_fd = -1;
  GError* error = nullptr;
  // end_with_parent runs in the child before exec, so the daemon also gets SIGTERM when the test
  // process dies.
  if (!g_spawn_async_with_pipes(
          nullptr, const_cast<gchar**>(argv), nullptr,
          GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
          &end_with_parent, nullptr, &bus_pid_, nullptr, &out_fd, nullptr, &error))
    throw std::runtime_error(std::string("dbus-daemon: ") + error->message);
  // Reads one byte at a time up to the first newline, so only the address line is consumed; end of
  // file stops with whatever was read.
  std::string line;
  char c;
  while (::read(out_fd, &c, 1) == 1 && c != '\n') line += c;
  ::close(out_fd);
  if (line.empty()) throw std::runtime_error("dbus-daemon printed no address");
  bus_address_ = line;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_address_.c_str(), 1);
}

// The method name is not checked, since ShowItems is the only method declared; the "&s" formats
// borrow strings from parameters, so each URI is copied into uris before the variant goes away.
void FakeDesktop::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* method, GVariant* parameters,
                                 GDBusMethodInvocation* invocation, gpointer self) {
  auto* desktop = static_cast<FakeDesktop*>(self);
  std::vector<std::string> uris;
  GVariantIter* iter = nullptr;
  const gchar* startup_id = nullptr;
  const gchar* uri = nullptr;
  g_variant_get(parameters, "(as&s)", &iter, &startup_id);
  while (g_variant_iter_loop(iter, "&s", &uri)) uris.emplace_back(uri);
  g_variant_iter_free(iter);
  {
    std::lock_guard lock(desktop->mutex_);
    desktop->show_items_.push_back(std::move(uris));
  }
  // Notifying after the lock is released wakes next_show_items, which rechecks the queue under the
  // mutex.
  desktop->arrived_.notify_all();
  // A null value replies with an empty tuple, matching ShowItems having no out arguments.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Each line is one argument the handler script received, in the order it ran.
std::vector<std::string> FakeDesktop::opened() const {
  std::istringstream log(read_file(folder_ / "opened.log"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

// Succeeds once any recorded argument ends with ending, with eventually repeating the check.
bool FakeDesktop::wait_until_opened(const std::string& ending) {
  return eventually([&] {
    for (const auto& argument : opened())
      if (argument.ends_with(ending)) return true;
    return false;
  });
}

// While this file exists the script loops before logging, so a test can observe an open that is
// still pending.
void FakeDesktop::hold_handler() {
  write_file(folder_ / "hold", "");
}

void FakeDesktop::release_handler() {
  std::filesystem::remove(folder_ / "hold");
}

// RequestName on the file manager's own connection makes it the owner, so calls to
// org.freedesktop.FileManager1 reach on_method_call; the reply is ignored.
void FakeDesktop::put_file_manager_on_bus() {
  // Flag 4: fail at once rather than queue behind another owner.
  if (GVariant* reply = call_bus(file_manager_, "RequestName",
                                 g_variant_new("(su)", "org.freedesktop.FileManager1", 4u)))
    g_variant_unref(reply);
}

// SIGSTOP halts the daemon, so bus traffic stalls until thaw_bus sends SIGCONT.
void FakeDesktop::freeze_bus() {
  ::kill(bus_pid_, SIGSTOP);
}

void FakeDesktop::thaw_bus() {
  ::kill(bus_pid_, SIGCONT);
}

void FakeDesktop::take_file_manager_off_bus() {
  if (GVariant* reply = call_bus(file_manager_, "ReleaseName",
                                 g_variant_new("(s)", "org.freedesktop.FileManager1")))
    g_variant_unref(reply);
}

// Waits up to kPatience and returns calls in arrival order, or nullopt on timeout; the predicate
// also catches calls that arrived before the wait began.
std::optional<std::vector<std::string>> FakeDesktop::next_show_items() {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_for(lock, kPatience, [&] { return !show_items_.empty(); }))
    return std::nullopt;
  auto uris = std::move(show_items_.front());
  show_items_.erase(show_items_.begin());
  return uris;
}

}  // namespace sorelvian::testing

#pragma once

// A desktop of the tests' own, for handing links and files over: a private session bus, a
// default handler for web links, mail links and folders that notes what it was asked to open,
// and a stand-in file manager that can be put on the bus and taken off it.
//
// GIO reads the bus address and the application folders once per process, so the desktop is
// set up once, before the first hand-over, and lasts until the process ends.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

namespace sorelvian::testing {

class FakeDesktop {
 public:
  static FakeDesktop& instance();
  ~FakeDesktop();

  // What the default handler was started with, one argument per call, in order.
  std::vector<std::string> opened() const;
  // Waits until the handler has noted an argument that ends with the text.
  bool wait_until_opened(const std::string& ending);
  // While held, a started handler waits before it notes anything.
  void hold_handler();
  void release_handler();

  // The stand-in file manager answers to org.freedesktop.FileManager1 while it is on the bus.
  void put_file_manager_on_bus();
  void take_file_manager_off_bus();
  // Stops the bus daemon, so that nothing on the bus answers until it goes on.
  void freeze_bus();
  void thaw_bus();
  // The URIs of the next ShowItems call, or none when no call arrives in time.
  std::optional<std::vector<std::string>> next_show_items();

 private:
  FakeDesktop();
  void write_handler();
  void start_bus();
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);

  std::filesystem::path folder_;
  GPid bus_pid_ = 0;
  std::string bus_address_;

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread loop_thread_;
  GDBusConnection* file_manager_ = nullptr;

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::vector<std::string>> show_items_;
};

}  // namespace sorelvian::testing

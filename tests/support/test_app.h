#pragma once

// The program started for real on the headless shell, in a temporary home where the program
// search finds no python3: the page's road to the commands (invoke), the events sent to the
// page, and the application handle.

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "headless_shell.h"
#include "lib/command_table.h"
#include "temp_home.h"

namespace sorelvian::testing {

class TestApp {
 public:
  explicit TestApp(std::optional<MonitorInfo> monitor = MonitorInfo{1920, 1080, 1.0});
  ~TestApp();

  // Calls a command as the page does and waits for its answer, a reply written as JSON text
  // (json_text_value) read as the page reads it.
  CommandReply invoke(const std::string& command, nlohmann::json args = nlohmann::json::object());
  // Calls a command as the page does; the answer arrives later.
  std::future<CommandReply> invoke_async(const std::string& command, CallPayload payload);

  const AppHandle& app() const { return *app_; }
  HeadlessShell& shell() { return shell_; }
  TempHome& home() { return home_; }
  std::vector<EmittedEvent> events() const { return shell_.events(); }
  // Closes the main window and waits for the loop to end.
  int close();

 private:
  TempHome home_;
  std::unique_ptr<Runtime> runtime_;
  HeadlessShell shell_;
  std::optional<AppHandle> app_;
  std::future<int> loop_;
  bool closed_ = false;
};

// Saves settings whose output folder (the library) is output_dir, as the page does.
void save_output_folder(TestApp& app, const std::filesystem::path& output_dir);

}  // namespace sorelvian::testing

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "shell/shell.h"
#include "support/runtime.h"

namespace sorelvian {

struct StartupEnvironment {
  std::function<std::chrono::system_clock::time_point()> clock = std::chrono::system_clock::now;
  std::uint32_t process_id = 0;
};

// Start-up in its fixed order, then the shell's event loop. Returns the loop's exit code; a
// fatal start-up failure writes its message to standard error and exits with code 101.
int run_app(Shell& shell, Runtime& runtime, const StartupEnvironment& environment);

// The process entry's one call: starts the program with the desktop shell and ends the
// process when the loop ends, abandoning tasks that are still running.
[[noreturn]] void run();

}  // namespace sorelvian

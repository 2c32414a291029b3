#pragma once

// The process plug-in: the page's restart, in which the program replaces itself with a fresh
// start of the program file at its install path and the same arguments.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/page_call.h"
#include "support/result.h"

namespace sorelvian {

// The program's own command line, the program's name first.
std::vector<std::string> current_command_line();

// The running program's file, read at start: after an update has swapped in a new install
// folder, this path names the new program while the running one lies elsewhere.
Result<std::filesystem::path> running_program();

// Starts the program file anew in this process with the command line. Returns only when that
// cannot be done.
Result<void> restart_process(const std::filesystem::path& program,
                             const std::vector<std::string>& command_line);

// Runs the process operation `name`: a restart runs before_restart (what must be kept before
// the program is replaced) and answers only when the restart failed. False when there is no
// such operation.
bool run_process_operation(const std::string& name, const std::filesystem::path& program,
                           const std::vector<std::string>& command_line,
                           const std::function<void()>& before_restart, Responder& respond);

}  // namespace sorelvian

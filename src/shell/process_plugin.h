#pragma once

// The process plug-in: the page's restart, in which the program replaces itself with a fresh
// start of the same program file and arguments.

#include <functional>
#include <string>
#include <vector>

#include "lib/command_table.h"
#include "support/result.h"

namespace sorelvian {

// The program's own command line, the program's name first.
std::vector<std::string> current_command_line();

// Starts the program anew in this process. Returns only when that cannot be done.
Result<void> restart_process(const std::vector<std::string>& command_line);

// Runs the process operation `name`: a restart runs before_restart (what must be kept before
// the program is replaced) and answers only when the restart failed. False when there is no
// such operation.
bool run_process_operation(const std::string& name, const std::vector<std::string>& command_line,
                           const std::function<void()>& before_restart, Responder& respond);

}  // namespace sorelvian

#pragma once

// The process plug-in's restart: the program replaces itself with a fresh start of the same
// program file and arguments.

#include <string>
#include <vector>

#include "support/result.h"

namespace sorelvian {

// The program's own command line, the program's name first.
std::vector<std::string> current_command_line();

// Starts the program anew in this process. Returns only when that cannot be done.
Result<void> restart_process(const std::vector<std::string>& command_line);

}  // namespace sorelvian

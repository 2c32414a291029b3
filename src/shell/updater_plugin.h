#pragma once

// The updater plug-in: the page's check for a newer version and its download and install.

#include <string>

#include "lib/command_table.h"

namespace sorelvian {

// Runs the updater operation `name`; false when there is no such operation.
bool run_updater_operation(const std::string& name, Responder& respond);

}  // namespace sorelvian

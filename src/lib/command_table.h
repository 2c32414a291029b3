#pragma once

// The table that routes the page's calls to the program's commands by exact name.

#include <string_view>

#include "core/app_handle.h"
#include "core/page_call.h"

namespace sorelvian {

// Takes the call when its name is one of the table's: the quick commands are answered
// before this returns, every other command is started as a task and answered when it ends.
// Returns false, leaving the call untouched, for any other name. Main thread only.
bool dispatch_command(PageCall& call, const AppHandle& app);

// Whether the name is one of the table's commands, compared byte for byte.
bool is_command_name(std::string_view name);

}  // namespace sorelvian

#pragma once

// The shell's core operations that need no window: the application's information, and the
// answer for the parts of the default core set that this shell does not have (images, menus,
// the tray …): they are granted, but not here.

#include <optional>

#include "core/app_config.h"
#include "core/page_call.h"
#include "shell/grant.h"

namespace sorelvian {

// The answer to a core operation other than the window's queries; none for any other
// operation.
std::optional<CommandReply> run_core_operation(const AppConfig& config,
                                               const ShellOperation& operation);

}  // namespace sorelvian

#pragma once

// The table that routes the page's calls to the program's commands by exact name.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app_handle.h"
#include "lib/command_args.h"
#include "support/result.h"

namespace sorelvian {

// A command's answer: its success value as JSON, or its failure text. Ordered, so records
// keep the field order of their layout.
using CommandReply = Result<nlohmann::ordered_json>;
// Answers one call; called exactly once, on the main thread.
using Responder = std::function<void(CommandReply)>;

struct PageCall {
  std::string command;
  CallPayload payload;
  Responder respond;
};

// Takes the call when its name is one of the table's: the quick commands are answered
// before this returns, every other command is started as a task and answered when it ends.
// Returns false, leaving the call untouched, for any other name. Main thread only.
bool dispatch_command(PageCall& call, const AppHandle& app);

// Whether the name is one of the table's commands, compared byte for byte.
bool is_command_name(std::string_view name);

}  // namespace sorelvian

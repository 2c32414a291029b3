#pragma once

// What a page call is and how it is answered: the types that the shell, which receives the
// calls, and the command table, which answers them, both speak.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace sorelvian {

// What a page call carries: a JSON object of named arguments, or raw bytes.
using CallPayload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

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

}  // namespace sorelvian

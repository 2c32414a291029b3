#pragma once

// What a page call is and how it is answered: the types that the shell, which receives the
// calls, and the command table, which answers them, both speak.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
// A success value that its command has written as JSON text itself: a long list of records
// costs less written once than built as a value and then written by the shell. It travels as a
// binary value of this subtype, which the shell hands to the page as the text it holds.
inline constexpr std::uint8_t kJsonTextSubtype = 0x6a;

inline nlohmann::ordered_json json_text_value(std::string_view text) {
  return nlohmann::ordered_json::binary(std::vector<std::uint8_t>(text.begin(), text.end()),
                                        kJsonTextSubtype);
}

// The text that such a value holds; none for any other value.
inline std::optional<std::string_view> json_text_of(const nlohmann::ordered_json& value) {
  if (!value.is_binary()) return std::nullopt;
  const auto& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kJsonTextSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Answers one call; called exactly once, on the main thread.
using Responder = std::function<void(CommandReply)>;

struct PageCall {
  std::string command;
  CallPayload payload;
  Responder respond;
};

}  // namespace sorelvian

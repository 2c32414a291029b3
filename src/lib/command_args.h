#pragma once

// Taking a command's arguments from a page call: by key, in the order the command lists
// them, stopping at the first that fails. The failure texts of a missing or mistyped argument
// are the shell's own; a text that breaks its rule (support/path_rules.h) is refused in
// Vietnamese, since it is the user's input that is at fault.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/page_call.h"
#include "support/json_values.h"
#include "support/path_rules.h"
#include "support/result.h"

namespace sorelvian {

class CommandArgs {
 public:
  CommandArgs(std::string command, CallPayload payload)
      : command_(std::move(command)), payload_(std::move(payload)) {}

  // A required argument: present, not null, of its type. On failure the default value is
  // returned and the failure is kept; later takes do nothing once one has failed.
  template <class T>
  T required(const std::string& key) {
    return required_as<T>(key, &read_json_value<T>);
  }

  // An optional argument: absent and null both mean not given.
  template <class T>
  std::optional<T> optional(const std::string& key) {
    return optional_as<T>(key, &read_json_value<T>);
  }

  // As required(), with a reader of the caller's for records such as the settings.
  template <class T>
  T required_as(const std::string& key,
                const std::function<Result<T>(const nlohmann::json&)>& read) {
    const nlohmann::json* value = lookup(key);
    if (!value) return T{};
    if (value->is_discarded()) {
      record_missing(key);
      return T{};
    }
    auto taken = read(*value);
    if (!taken) {
      record_mismatch(key, taken.error());
      return T{};
    }
    return std::move(taken).value();
  }

  template <class T>
  std::optional<T> optional_as(const std::string& key,
                               const std::function<Result<T>(const nlohmann::json&)>& read) {
    const nlohmann::json* value = lookup(key);
    if (!value || value->is_discarded() || value->is_null()) return std::nullopt;
    auto taken = read(*value);
    if (!taken) {
      record_mismatch(key, taken.error());
      return std::nullopt;
    }
    return std::move(taken).value();
  }

  // A text argument that must also pass a rule, such as a path without NUL. Before a body
  // touches the disk, every path and name it will use has been taken this way.
  std::string required_text(const std::string& key, TextRule rule);
  std::optional<std::string> optional_text(const std::string& key, TextRule rule);

  // Holds a text inside an argument already taken (the settings' folder) to a rule; label
  // names it in the refusal.
  void check_text(const std::string& label, std::string_view text, TextRule rule);

  // The first failure, as the text the page's call fails with.
  const std::optional<Failure>& failure() const { return failure_; }

 private:
  // The value under key; a discarded value stands for an absent key. Null when taking has
  // already failed.
  const nlohmann::json* lookup(const std::string& key);
  void record_missing(const std::string& key);
  void record_mismatch(const std::string& key, const std::string& reader_text);
  void record_refusal(const std::string& key, const std::string& reason);

  std::string command_;
  CallPayload payload_;
  std::optional<Failure> failure_;
  nlohmann::json absent_ = nlohmann::json(nlohmann::json::value_t::discarded);
};

}  // namespace sorelvian

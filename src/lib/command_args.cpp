/*
 * Finds each key in the call's payload and records failures. A failure is recorded only while none
 * is kept, so the first one stays as the reply and every later take returns its default.
 */
#include "lib/command_args.h"

namespace sorelvian {

const nlohmann::json* CommandArgs::lookup(const std::string& key) {
  if (failure_) return nullptr;
  // A bytes payload has no keys, so the first key that is asked for fails and every later take
  // does nothing.
  if (std::holds_alternative<std::vector<std::uint8_t>>(payload_)) {
    failure_ =
        fail("invalid args `" + key + "` for command `" + command_ + "`: command " + command_ +
             " expected a value for key " + key + " but the IPC call used a bytes payload");
    return nullptr;
  }
  const auto& object = std::get<nlohmann::json>(payload_);
  // A payload that is not an object, such as an array, makes every key read as absent, so a
  // required key reports missing.
  if (!object.is_object()) return &absent_;
  auto found = object.find(key);
  // The pointer points into payload_, which this object owns, or into absent_, the discarded
  // sentinel.
  return found == object.end() ? &absent_ : &*found;
}

void CommandArgs::record_missing(const std::string& key) {
  failure_ = fail("invalid args `" + key + "` for command `" + command_ + "`: command " + command_ +
                  " missing required key " + key);
}

void CommandArgs::record_mismatch(const std::string& key, const std::string& reader_text) {
  failure_ = fail("invalid args `" + key + "` for command `" + command_ + "`: " + reader_text);
}

void CommandArgs::record_refusal(const std::string& key, const std::string& reason) {
  failure_ = fail("Tham số `" + key + "` của lệnh `" + command_ + "` không hợp lệ: " + reason);
}

std::string CommandArgs::required_text(const std::string& key, TextRule rule) {
  auto text = required<std::string>(key);
  // If taking the text failed, check_text returns at once, so a missing path reports missing
  // rather than a rule refusal of the empty default.
  check_text(key, text, rule);
  return text;
}

std::optional<std::string> CommandArgs::optional_text(const std::string& key, TextRule rule) {
  auto text = optional<std::string>(key);
  if (text) check_text(key, *text, rule);
  return text;
}

void CommandArgs::check_text(const std::string& label, std::string_view text, TextRule rule) {
  if (failure_) return;
  if (auto checked = rule(text); !checked) record_refusal(label, checked.error());
}

}  // namespace sorelvian

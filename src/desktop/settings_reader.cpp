/*
 * Reads the settings record by two routes that follow the same rules. File text goes through the
 * strict byte cursor, whose faults are thrown as ReadError and turned by read_settings_text into a
 * message with line and column. An already parsed value is checked field by field, and its
 * failures are returned without a position. Both routes accept an object holding the three keys or
 * an array of the three values in order. The text route also requires that only whitespace follows
 * the record.
 */
#include "desktop/settings_reader.h"

#include <optional>
#include <string>

#include "desktop/strict_json.h"
#include "support/json_text.h"
#include "support/json_values.h"

namespace sorelvian {
namespace {

using namespace strict_json;

constexpr std::string_view kRecordName = "struct AppSettings";
// Both names end reader texts, e.g. "invalid length 2, expected struct AppSettings with 3
// elements".
constexpr std::string_view kRecordLength = "struct AppSettings with 3 elements";

std::string invalid_length_text(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// The record over the strict reader. Record-level faults (a missing or repeated key, a short
// array) are placed where reading stood when the record was closed.

template <class T>
void take_field(Cursor& in, std::optional<T>& slot, std::string_view key, T (*read)(Cursor&)) {
  // A repeated key fails before its colon, with no position, so read_compound places the fault
  // past the closing brace.
  if (slot) throw ReadError{duplicate_field_text(key), std::nullopt};
  expect_colon(in);
  slot = read(in);
}

AppSettings read_object_fields(Cursor& in) {
  std::optional<bool> auto_play, save_history;
  std::optional<std::string> output_dir;
  bool first = true;
  // next_key leaves the cursor on the key's opening quote, which eat() takes before the key is
  // read.
  while (next_key(in, first)) {
    in.eat();
    std::string key = read_string_body(in);
    if (key == "autoPlay") {
      take_field(in, auto_play, key, read_bool);
    } else if (key == "saveHistory") {
      take_field(in, save_history, key, read_bool);
    } else if (key == "outputDir") {
      take_field(in, output_dir, key, read_string);
    } else {
      // An unknown key's value is still checked for form, so a malformed value fails even though
      // it is skipped.
      expect_colon(in);
      skip_value(in);
    }
  }
  // Reached only after next_key has found the closing brace, so these faults are placed just past
  // it.
  if (!auto_play) throw ReadError{missing_field_text("autoPlay"), std::nullopt};
  if (!save_history) throw ReadError{missing_field_text("saveHistory"), std::nullopt};
  if (!output_dir) throw ReadError{missing_field_text("outputDir"), std::nullopt};
  return {*auto_play, *save_history, std::move(*output_dir)};
}

AppSettings read_array_elements(Cursor& in) {
  bool first = true;
  // The index is the count of elements read so far: "[true]" fails at element(1) with "invalid
  // length 1". Extra elements are refused later by close_array as trailing characters.
  auto element = [&](std::size_t index) {
    if (!next_element(in, first))
      throw ReadError{invalid_length_text(index, kRecordLength), std::nullopt};
  };
  AppSettings settings;
  element(0);
  settings.auto_play = read_bool(in);
  element(1);
  settings.save_history = read_bool(in);
  element(2);
  settings.output_dir = read_string(in);
  return settings;
}

// Reads an object or array body and closes it. The closing is tried even after a fault
// inside, so that a record-level fault is placed past the closing bracket.
AppSettings read_compound(Cursor& in, AppSettings (*read_body)(Cursor&), void (*close)(Cursor&)) {
  // Takes the opening bracket or brace that read_record saw.
  in.eat();
  AppSettings settings;
  try {
    settings = read_body(in);
  } catch (ReadError& error) {
    try {
      // A fault in closing is dropped, so the first fault is the one reported.
      close(in);
    } catch (const ReadError&) {
    }
    // A fault that already has a position keeps it; only record-level faults take where closing
    // stopped.
    if (!error.position) error.position = in.position();
    throw;
  }
  close(in);
  return settings;
}

AppSettings read_record(Cursor& in) {
  auto c = in.skip_whitespace();
  if (!c) in.fail_ahead("EOF while parsing a value");
  if (*c == '{') return read_compound(in, read_object_fields, close_object);
  if (*c == '[') return read_compound(in, read_array_elements, close_array);
  // Takes the value to name its type; it throws, so nothing returns here.
  fail_invalid_type(in, kRecordName);
}

std::string with_position(const ReadError& error) {
  // Record-level faults from read_settings_value reach here without a position and are never given
  // one.
  if (!error.position) return error.message;
  return error.message + " at line " + std::to_string(error.position->line) + " column " +
         std::to_string(error.position->column);
}

// ---------------------------------------------------------------------------------------
// The value reader: the same rules over a parsed value, whose object keys come in byte order.

template <class T>
Result<void> take_value_field(const nlohmann::json& value, std::optional<T>& slot) {
  auto read = read_json_value<T>(value);
  if (!read) return read.failure();
  slot = std::move(*read);
  return {};
}

Result<AppSettings> read_settings_object(const nlohmann::json& object) {
  std::optional<bool> auto_play, save_history;
  std::optional<std::string> output_dir;
  for (const auto& [key, value] : object.items()) {
    Result<void> taken;
    if (key == "autoPlay") {
      taken = take_value_field(value, auto_play);
    } else if (key == "saveHistory") {
      taken = take_value_field(value, save_history);
    } else if (key == "outputDir") {
      taken = take_value_field(value, output_dir);
    }
    if (!taken) return taken.failure();
  }
  if (!auto_play) return fail(missing_field_text("autoPlay"));
  if (!save_history) return fail(missing_field_text("saveHistory"));
  if (!output_dir) return fail(missing_field_text("outputDir"));
  return AppSettings{*auto_play, *save_history, std::move(*output_dir)};
}

Result<AppSettings> read_settings_array(const nlohmann::json& array) {
  // Elements are taken in order, so a wrong type is found before a missing element.
  AppSettings settings;
  Result<void> taken;
  auto element = [&](std::size_t index, auto& slot) -> bool {
    if (index >= array.size()) {
      taken = fail(invalid_length_text(index, kRecordLength));
      return false;
    }
    using T = std::decay_t<decltype(slot)>;
    auto read = read_json_value<T>(array[index]);
    if (!read) {
      taken = read.failure();
      return false;
    }
    slot = std::move(*read);
    return true;
  };
  // Short-circuits at the first failing element, so ["x"] reports the wrong type of element 0, not
  // the length.
  if (!element(0, settings.auto_play) || !element(1, settings.save_history) ||
      !element(2, settings.output_dir))
    return taken.failure();
  // Four or more elements fail only after the first three are read, e.g. "invalid length 4,
  // expected fewer elements in array".
  if (array.size() > 3) return fail(invalid_length_text(array.size(), "fewer elements in array"));
  return settings;
}

}  // namespace

Result<AppSettings> read_settings_text(std::string_view text) {
  Cursor in(text);
  try {
    AppSettings settings = read_record(in);
    // A non-blank byte after the record fails at that byte.
    if (in.skip_whitespace()) in.fail_ahead("trailing characters");
    return settings;
  } catch (const ReadError& error) {
    return fail(with_position(error));
  }
}

Result<AppSettings> read_settings_value(const nlohmann::json& value) {
  if (value.is_object()) return read_settings_object(value);
  if (value.is_array()) return read_settings_array(value);
  return fail(invalid_type_text(value, kRecordName));
}

}  // namespace sorelvian

// The settings file as anything may have left it, read by the strict reader and, where the
// bytes are JSON at all, by the reader of values the page sends. Nothing may crash; every
// failure says what went wrong, the file reader's also where; and whatever the file reader
// accepts, written back in the file's own layout, reads again as the same record.

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/settings_reader.h"
#include "desktop/settings_record.h"
#include "support/json_reading.h"

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "<what went wrong> at line L column C", the line counted from 1.
bool says_what_and_where(std::string_view message) {
  std::size_t at = message.rfind(" at line ");
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view where = message.substr(at + 9);
  std::size_t column = where.find(" column ");
  if (column == std::string_view::npos) return false;
  std::string_view line = where.substr(0, column);
  return all_digits(line) && line.front() != '0' && all_digits(where.substr(column + 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto read = sorelvian::read_settings_text(text);
  if (read) {
    auto again = sorelvian::read_settings_text(sorelvian::settings_file_text(*read));
    if (!again || !(*again == *read)) __builtin_trap();
  } else if (!says_what_and_where(read.failure().message)) {
    __builtin_trap();
  }

  // Read as the bridge reads the save_settings argument.
  auto parsed = sorelvian::read_json_text(text);
  if (parsed) {
    auto value = sorelvian::read_settings_value(*parsed);
    if (!value && value.failure().message.empty()) __builtin_trap();
    if (value) {
      auto again = sorelvian::read_settings_value(sorelvian::settings_to_json(*value));
      if (!again || !(*again == *value)) __builtin_trap();
    }
  }
  return 0;
}

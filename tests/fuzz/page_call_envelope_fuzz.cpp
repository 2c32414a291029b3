// The envelope of a page call, as any page could send it: reading never crashes, refuses with
// one of its texts, and what it lets through is a named call whose bytes are bytes and whose
// arguments name no key twice where a record reader would see it.

#include <cstdint>
#include <string_view>
#include <variant>

#include "shell/page_call_envelope.h"
#include "support/json_reading.h"

namespace {

bool is_own_failure(std::string_view text) {
  return text == "a call needs a command name" ||
         text == "the call's bytes are not a list of bytes" ||
         text.starts_with("duplicate field `") || text == "recursion limit exceeded" ||
         text.starts_with("parse error") || text.starts_with("number overflow");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = sorelvian::read_page_call_envelope(text);
  if (!read) {
    if (!is_own_failure(read.error())) __builtin_trap();
    return 0;
  }
  // The same text read as plain JSON must agree on the name.
  auto plain = sorelvian::read_json_text(text);
  if (!plain || !plain->is_object() || !plain->contains("cmd")) __builtin_trap();
  if ((*plain)["cmd"] != read->command) __builtin_trap();
  if (const auto* args = std::get_if<nlohmann::json>(&read->payload)) {
    if (args->is_null() || args->is_discarded()) __builtin_trap();
  } else if (!plain->contains("bytes")) {
    __builtin_trap();
  }
  return 0;
}

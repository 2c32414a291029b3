/*
 * Parses a page call's JSON text under the page-call rules into a command name and a payload,
 * which is either the bytes list turned into raw bytes or the args value.
 */
#include "shell/page_call_envelope.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json_reading.h"

namespace sorelvian {

using nlohmann::json;

Result<PageCallEnvelope> read_page_call_envelope(std::string_view text) {
  auto read_call = read_json_text(text, kPageCallRules);
  if (!read_call) return read_call.failure();
  json& call = *read_call;
  if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string())
    return fail("a call needs a command name");
  PageCallEnvelope read{call["cmd"].get<std::string>(), json::object()};
  // When bytes is present, args is ignored. Each element must be an unsigned integer from 0 to
  // 255, so one 256, -1 or 1.5 fails the whole call.
  if (call.contains("bytes")) {
    const json& bytes = call["bytes"];
    if (!bytes.is_array()) return fail("the call's bytes are not a list of bytes");
    std::vector<std::uint8_t> raw;
    raw.reserve(bytes.size());
    for (const json& byte : bytes) {
      if (!byte.is_number_unsigned() || byte.get<unsigned>() > 255)
        return fail("the call's bytes are not a list of bytes");
      raw.push_back(static_cast<std::uint8_t>(byte.get<unsigned>()));
    }
    read.payload = std::move(raw);
  } else if (call.contains("args") && !call["args"].is_null()) {
    read.payload = std::move(call["args"]);
  }
  return read;
}

}  // namespace sorelvian

#pragma once

// The envelope of a page call, as the bridge script sends it: the JSON text of
// {"cmd": name, "args": {...}} or, for raw bytes, {"cmd": name, "bytes": [0-255, ...]}. It comes
// from the page, so it is read strictly: the records inside the arguments name each key once.

#include <string>
#include <string_view>

#include "core/page_call.h"
#include "support/result.h"

namespace sorelvian {

struct PageCallEnvelope {
  std::string command;
  // The arguments (an empty object when none or null were given), or the bytes.
  CallPayload payload;
};

Result<PageCallEnvelope> read_page_call_envelope(std::string_view text);

}  // namespace sorelvian

#pragma once

// Standard base64 (RFC 4648, with padding), as minisign keys and signatures use it.

#include <optional>
#include <string>
#include <string_view>

namespace sorelvian {

std::string base64_encode(std::string_view bytes);

// The bytes, or none when the text is not canonical padded base64 (no white space).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace sorelvian

#pragma once

// Text as it goes into a URL's path or query: every byte percent-encoded but the letters,
// digits and "-._~", which RFC 3986 leaves as they are.

#include <cctype>
#include <string>

namespace sorelvian::testing {

inline std::string percent_encode(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

}  // namespace sorelvian::testing

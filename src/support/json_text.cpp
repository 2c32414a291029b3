/*
 * Produces the program's JSON text: float layouts, string literals in two escaping styles, and the
 * messages readers give for an unexpected value. Both float layouts end in with_decimal_point, so
 * an integral float never reads as an integer. The literal writers copy runs of untouched bytes in
 * one append and pass each other byte to append_json_escape, which tries append_shared_escape
 * first. describe_json_value supplies the found value to every invalid_*_text message.
 */
#include "support/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace sorelvian {
namespace {

// Text that already holds a point, an exponent or an 'n' is kept; any other text gains ".0", so
// "2" becomes "2.0".
std::string with_decimal_point(std::string text) {
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// The escapes that both quoting styles share; false for any other byte.
bool append_shared_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return true;
    case '\\':
      out += "\\\\";
      return true;
    case '\n':
      out += "\\n";
      return true;
    case '\r':
      out += "\\r";
      return true;
    case '\t':
      out += "\\t";
      return true;
    default:
      return false;
  }
}

// The escape of a quote, a back-slash or a control character inside a JSON string.
void append_json_escape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (append_shared_escape(out, c)) return;
  if (c == '\b') {
    out += "\\b";
  } else if (c == '\f') {
    out += "\\f";
  } else {
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
}

// Strings in reader messages: quoted, with quotes, back-slashes and control characters
// escaped, the others as \u{hex}.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (append_shared_escape(out, c)) continue;
    if (c < 0x20 || c == 0x7f) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

// NaN and the infinities have no JSON number, so they become null. Without a format argument,
// to_chars gives the shortest text that reads back to the same double.
std::string shortest_float_text(double value) {
  if (!std::isfinite(value)) return "null";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, end);
  // to_chars writes "1e+21" and "1.5e-07"; the JSON layout has neither the plus sign nor
  // leading zeros in exponents.
  if (auto e = text.find('e'); e != std::string::npos) {
    // For "1.5e-07", digits moves past the '-' and the zero after it is erased, giving "1.5e-7";
    // "1e+21" only loses its plus. The loop always keeps the last exponent digit.
    std::size_t digits = e + 1;
    if (text[digits] == '+') text.erase(digits, 1);
    if (text[digits] == '-') ++digits;
    while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
  }
  return with_decimal_point(text);
}

std::string decimal_float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return with_decimal_point(std::string(buf, end));
}

void append_json_string_literal(std::string& out, std::string_view utf8) {
  out += '"';
  std::size_t plain = 0;  // where the bytes not yet appended begin
  for (std::size_t at = 0; at < utf8.size(); ++at) {
    const auto c = static_cast<unsigned char>(utf8[at]);
    // Bytes from 0x80 up pass untouched, so UTF-8 stays whole. For a"b the run "a" is appended,
    // plain moves past the quote, the quote is escaped, and "b" follows after the loop.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(utf8, plain, at - plain);
    plain = at + 1;
    append_json_escape(out, c);
  }
  out.append(utf8, plain, utf8.size() - plain);
  out += '"';
}

void append_json_ascii_literal(std::string& out, std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto unit = [&](std::uint32_t value) {
    const char escape[6] = {'\\',
                            'u',
                            kHex[(value >> 12) & 0xF],
                            kHex[(value >> 8) & 0xF],
                            kHex[(value >> 4) & 0xF],
                            kHex[value & 0xF]};
    out.append(escape, sizeof escape);
  };
  out += '"';
  std::size_t plain = 0;  // where the bytes not yet appended begin
  for (std::size_t at = 0; at < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[at]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++at;
      continue;
    }
    out.append(utf8, plain, at - plain);
    if (c < 0x80) {
      append_json_escape(out, c);
      plain = ++at;
      continue;
    }
    // A whole sequence: the text is UTF-8.
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    std::uint32_t point = c & (0x7F >> length);
    for (std::size_t i = 1; i < length && at + i < utf8.size(); ++i)
      point = (point << 6) | (static_cast<unsigned char>(utf8[at + i]) & 0x3F);
    // U+1F600 minus 0x10000 is 0xF600. That splits into the units 0xD800 + 0x3D = 0xD83D and
    // 0xDC00 + 0x200 = 0xDE00.
    if (point >= 0x10000) {
      point -= 0x10000;
      unit(0xD800 + (point >> 10));
      unit(0xDC00 + (point & 0x3FF));
    } else {
      unit(point);
    }
    at += length;
    // A sequence cut off at the end moves at past the text; the minimum keeps the last append
    // inside it.
    plain = std::min(at, utf8.size());
  }
  out.append(utf8, plain, utf8.size() - plain);
  out += '"';
}

std::string json_string_literal(std::string_view utf8) {
  std::string out;
  append_json_string_literal(out, utf8);
  return out;
}

std::string describe_json_value(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Type::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Type::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Type::number_float:
      // Floats use the fixed layout, so 1e21 is named 1000000000000000000000.0, not with an
      // exponent.
      return "floating point `" + decimal_float_text(value.get<double>()) + "`";
    case Type::string:
      return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Type::object:
      return "map";
    case Type::array:
      return "sequence";
    case Type::binary:
      return "byte array";
    case Type::discarded:
      return "unit value";
  }
  return "unit value";
}

std::string invalid_type_text(const nlohmann::json& found, std::string_view expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

std::string invalid_value_text(const nlohmann::json& found, std::string_view expected) {
  return "invalid value: " + describe_json_value(found) + ", expected " + std::string(expected);
}

std::string missing_field_text(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

std::string duplicate_field_text(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}

}  // namespace sorelvian

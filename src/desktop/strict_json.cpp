#include "desktop/strict_json.h"

#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "support/json_text.h"
#include "support/plain_text.h"

namespace sorelvian::strict_json {
namespace {

bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

void expect_ident(Cursor& in, std::string_view rest) {
  for (char expected : rest) {
    auto c = in.next();
    if (!c) in.fail_here("EOF while parsing a value");
    if (*c != static_cast<unsigned char>(expected)) in.fail_here("expected ident");
  }
}

bool ends_plain_run(unsigned char c) {
  return c == '"' || c == '\\' || c < 0x20;
}

void skip_plain_run(Cursor& in) {
  while (auto c = in.peek()) {
    if (ends_plain_run(*c)) return;
    in.eat();
  }
}

std::uint16_t read_hex4(Cursor& in) {
  if (in.rest().size() < 4) {
    in.seek(in.text().size());
    in.fail_here("EOF while parsing a string");
  }
  std::uint16_t value = 0;
  for (int i = 0; i < 4; ++i) {
    unsigned char c = *in.next();
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) in.fail_here("invalid escape");
    value = static_cast<std::uint16_t>((value << 4) | digit);
  }
  return value;
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A \u escape after its "u"; a high surrogate must be followed by an escaped low one.
std::uint32_t read_unicode_escape(Cursor& in) {
  std::uint16_t first = read_hex4(in);
  if (first >= 0xDC00 && first <= 0xDFFF) in.fail_here("lone leading surrogate in hex escape");
  if (first < 0xD800 || first > 0xDBFF) return first;
  for (unsigned char expected : {'\\', 'u'}) {
    auto c = in.peek();
    if (!c) in.fail_here("EOF while parsing a string");
    in.eat();
    if (*c != expected) in.fail_here("unexpected end of hex escape");
  }
  std::uint16_t second = read_hex4(in);
  if (second < 0xDC00 || second > 0xDFFF) in.fail_here("lone leading surrogate in hex escape");
  return 0x10000 + ((std::uint32_t(first) - 0xD800) << 10) + (std::uint32_t(second) - 0xDC00);
}

// A string that is skipped: the escapes are checked for form only, and a control character
// is reported before it is taken.
void skip_string_body(Cursor& in) {
  for (;;) {
    skip_plain_run(in);
    auto c = in.peek();
    if (!c) in.fail_here("EOF while parsing a string");
    if (*c < 0x20) in.fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    in.eat();
    if (*c == '"') return;
    auto escaped = in.next();
    if (!escaped) in.fail_here("EOF while parsing a string");
    if (*escaped == 'u') {
      read_hex4(in);
    } else if (std::string_view("\"\\/bfnrt").find(static_cast<char>(*escaped)) ==
               std::string_view::npos) {
      in.fail_here("invalid escape");
    }
  }
}

// A number whose sign is taken, read for what it is when it stands where it must not: an
// unsigned or signed integer when it has neither fraction nor exponent and fits, otherwise a
// float. A float too large for f64 is out of range.
nlohmann::json read_number(Cursor& in, bool positive) {
  std::string digits;  // the whole number as written, sign first
  if (!positive) digits += '-';
  bool fits_u64 = true;
  std::uint64_t magnitude = 0;
  auto first = in.next();
  if (!first) in.fail_here("EOF while parsing a value");
  if (*first == '0') {
    if (is_digit(in.peek_or_null())) in.fail_ahead("invalid number");
    digits += '0';
  } else if (*first >= '1' && *first <= '9') {
    digits += static_cast<char>(*first);
    magnitude = *first - '0';
    while (is_digit(in.peek_or_null())) {
      unsigned digit = in.peek_or_null() - '0';
      if (magnitude > (UINT64_MAX - digit) / 10) fits_u64 = false;
      magnitude = magnitude * 10 + digit;
      digits += static_cast<char>(in.peek_or_null());
      in.eat();
    }
  } else {
    in.fail_here("invalid number");
  }

  bool is_float = !fits_u64;
  if (in.peek_or_null() == '.') {
    is_float = true;
    in.eat();
    digits += '.';
    bool any = false;
    while (is_digit(in.peek_or_null())) {
      digits += static_cast<char>(*in.next());
      any = true;
    }
    if (!any) in.fail_ahead(in.peek() ? "invalid number" : "EOF while parsing a value");
  }
  bool zero_mantissa = digits.find_first_of("123456789") == std::string::npos;
  if (in.peek_or_null() == 'e' || in.peek_or_null() == 'E') {
    is_float = true;
    in.eat();
    bool positive_exponent = true;
    if (in.peek_or_null() == '+' || in.peek_or_null() == '-') {
      positive_exponent = in.peek_or_null() == '+';
      in.eat();
    }
    auto c = in.next();
    if (!c) in.fail_here("EOF while parsing a value");
    if (!is_digit(*c)) in.fail_here("invalid number");
    std::int64_t exponent = *c - '0';
    while (is_digit(in.peek_or_null())) {
      exponent = exponent * 10 + (*in.next() - '0');
      if (exponent > INT32_MAX) {
        // An exponent past the 32-bit range: infinite unless the value is zero or tiny.
        if (!zero_mantissa && positive_exponent) in.fail_here("number out of range");
        while (is_digit(in.peek_or_null())) in.eat();
        return positive ? 0.0 : -0.0;
      }
    }
    digits += positive_exponent ? "e" : "e-";
    digits += std::to_string(exponent);
  }

  if (!is_float) {
    if (positive) return magnitude;
    if (magnitude <= std::uint64_t(INT64_MAX) + 1) return static_cast<std::int64_t>(0 - magnitude);
    return -static_cast<double>(magnitude);
  }
  double value = *parse_float(digits);
  if (std::isinf(value)) in.fail_here("number out of range");
  return value;
}

void skip_exponent(Cursor& in) {
  in.eat();
  if (in.peek_or_null() == '+' || in.peek_or_null() == '-') in.eat();
  auto c = in.next();
  if (!c || !is_digit(*c)) in.fail_here("invalid number");
  while (is_digit(in.peek_or_null())) in.eat();
}

// A skipped number whose sign is taken: its form is checked, its value is not.
void skip_number(Cursor& in) {
  auto first = in.next();
  if (first == '0') {
    if (is_digit(in.peek_or_null())) in.fail_ahead("invalid number");
  } else if (first && *first >= '1' && *first <= '9') {
    while (is_digit(in.peek_or_null())) in.eat();
  } else {
    in.fail_here("invalid number");
  }
  if (in.peek_or_null() == '.') {
    in.eat();
    bool any = false;
    while (is_digit(in.peek_or_null())) {
      in.eat();
      any = true;
    }
    if (!any) in.fail_ahead("invalid number");
  }
  if (in.peek_or_null() == 'e' || in.peek_or_null() == 'E') skip_exponent(in);
}

// Stands before the next item of an object or a list: false at its closing mark (not taken),
// past the separating comma otherwise.
bool next_item(Cursor& in, bool& first, char close, const char* eof_text,
               const char* separator_text) {
  auto c = in.skip_whitespace();
  if (!c) in.fail_ahead(eof_text);
  if (*c == close) return false;
  if (*c == ',' && !first) {
    in.eat();
    c = in.skip_whitespace();
  } else if (!first) {
    in.fail_ahead(separator_text);
  }
  first = false;
  if (!c) in.fail_ahead("EOF while parsing a value");
  if (*c == close) in.fail_ahead("trailing comma");
  return true;
}

}  // namespace

// The rest of a string whose opening quote is taken, unescaped.
std::string read_string_body(Cursor& in) {
  std::string out;
  for (;;) {
    std::size_t start = in.index();
    skip_plain_run(in);
    out.append(in.text().substr(start, in.index() - start));
    auto c = in.peek();
    if (!c) in.fail_here("EOF while parsing a string");
    in.eat();
    if (*c == '"') return out;
    if (*c != '\\')
      in.fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    auto escaped = in.next();
    if (!escaped) in.fail_here("EOF while parsing a string");
    switch (*escaped) {
      case '"':
      case '\\':
      case '/':
        out += static_cast<char>(*escaped);
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u':
        append_utf8(out, read_unicode_escape(in));
        break;
      default:
        in.fail_here("invalid escape");
    }
  }
}

// Skips the value of a key the record does not know, however deeply nested, without recursion.
void skip_value(Cursor& in) {
  std::vector<unsigned char> open;  // the brackets entered and not yet closed
  for (;;) {
    auto c = in.skip_whitespace();
    if (!c) in.fail_ahead("EOF while parsing a value");
    bool entered = false;
    switch (*c) {
      case 'n':
        in.eat();
        expect_ident(in, "ull");
        break;
      case 't':
        in.eat();
        expect_ident(in, "rue");
        break;
      case 'f':
        in.eat();
        expect_ident(in, "alse");
        break;
      case '-':
        in.eat();
        skip_number(in);
        break;
      case '"':
        in.eat();
        skip_string_body(in);
        break;
      case '[':
      case '{':
        in.eat();
        open.push_back(*c);
        entered = true;
        break;
      default:
        if (!is_digit(*c)) in.fail_ahead("expected value");
        skip_number(in);
    }

    // After a value (or an opening bracket): close what ends here, then stand before the
    // next element, or finish when nothing is open any more.
    if (open.empty()) return;
    bool after_element = !entered;
    for (;;) {
      unsigned char frame = open.back();
      auto next = in.skip_whitespace();
      if (!next)
        in.fail_ahead(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      if (after_element && *next == ',') {
        in.eat();
        break;
      }
      if ((frame == '[' && *next == ']') || (frame == '{' && *next == '}')) {
        in.eat();
        open.pop_back();
        if (open.empty()) return;
        after_element = true;
        continue;
      }
      if (after_element)
        in.fail_ahead(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      break;
    }
    if (open.back() == '{') {
      auto quote = in.skip_whitespace();
      if (!quote) in.fail_ahead("EOF while parsing an object");
      if (*quote != '"') in.fail_ahead("key must be a string");
      in.eat();
      skip_string_body(in);
      auto colon = in.skip_whitespace();
      if (!colon) in.fail_ahead("EOF while parsing an object");
      if (*colon != ':') in.fail_ahead("expected `:`");
      in.eat();
    }
  }
}

// The value ahead is not of the expected type: take it and say what it is.
[[noreturn]] void fail_invalid_type(Cursor& in, std::string_view expected) {
  nlohmann::json found;
  switch (in.peek_or_null()) {
    case 'n':
      in.eat();
      expect_ident(in, "ull");
      break;
    case 't':
      in.eat();
      expect_ident(in, "rue");
      found = true;
      break;
    case 'f':
      in.eat();
      expect_ident(in, "alse");
      found = false;
      break;
    case '-':
      in.eat();
      found = read_number(in, false);
      break;
    case '"':
      in.eat();
      found = read_string_body(in);
      break;
    case '[':
      found = nlohmann::json::array();
      break;
    case '{':
      found = nlohmann::json::object();
      break;
    default:
      if (!is_digit(in.peek_or_null())) in.fail_ahead("expected value");
      found = read_number(in, true);
  }
  throw ReadError{invalid_type_text(found, expected), in.position()};
}

bool read_bool(Cursor& in) {
  auto c = in.skip_whitespace();
  if (!c) in.fail_ahead("EOF while parsing a value");
  if (*c == 't' || *c == 'f') {
    in.eat();
    expect_ident(in, *c == 't' ? "rue" : "alse");
    return *c == 't';
  }
  fail_invalid_type(in, "a boolean");
}

std::string read_string(Cursor& in) {
  auto c = in.skip_whitespace();
  if (!c) in.fail_ahead("EOF while parsing a value");
  if (*c != '"') fail_invalid_type(in, "a string");
  in.eat();
  return read_string_body(in);
}

// Stands before the next key of an object; false at its closing brace (not taken).
bool next_key(Cursor& in, bool& first) {
  if (!next_item(in, first, '}', "EOF while parsing an object", "expected `,` or `}`"))
    return false;
  if (*in.skip_whitespace() != '"') in.fail_ahead("key must be a string");
  return true;
}

// Stands before the next element of a list; false at its closing bracket (not taken).
bool next_element(Cursor& in, bool& first) {
  return next_item(in, first, ']', "EOF while parsing a list", "expected `,` or `]`");
}

void expect_colon(Cursor& in) {
  auto c = in.skip_whitespace();
  if (!c) in.fail_ahead("EOF while parsing an object");
  if (*c != ':') in.fail_ahead("expected `:`");
  in.eat();
}

void close_object(Cursor& in) {
  auto c = in.skip_whitespace();
  if (!c) in.fail_ahead("EOF while parsing an object");
  if (*c == ',') in.fail_ahead("trailing comma");
  if (*c != '}') in.fail_ahead("trailing characters");
  in.eat();
}

void close_array(Cursor& in) {
  auto c = in.skip_whitespace();
  if (!c) in.fail_ahead("EOF while parsing a list");
  if (*c == ']') {
    in.eat();
    return;
  }
  if (*c == ',') {
    in.eat();
    in.fail_ahead(in.skip_whitespace() == ']' ? "trailing comma" : "trailing characters");
  }
  in.fail_ahead("trailing characters");
}

}  // namespace sorelvian::strict_json

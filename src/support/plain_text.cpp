/*
 * Reads text printed by outside tools: lines, Unicode white space at the ends, unsigned integers
 * and floats. Trimming is built on decode_at and is_white_space. parse_float checks the shape with
 * is_decimal_float first, so only what that grammar or the special names accept reaches strtod_l,
 * whose own syntax is wider.
 */
#include "support/plain_text.h"

#include <locale.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

namespace sorelvian {
namespace {

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point that starts at text[i] and its length; none for a byte that does not begin
// a sequence the tools could print (their output is already checked to be UTF-8).
std::optional<std::pair<std::uint32_t, std::size_t>> decode_at(std::string_view text,
                                                               std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  std::uint8_t lead = byte(i);
  // A continuation byte (0x80 to 0xBF) cannot start a character, and a sequence that runs past the
  // end is refused, so both give none.
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || i + length > text.size()) return std::nullopt;
  std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (byte(i + k) & 0x3F);
  return std::pair{code, length};
}

template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    T digit = static_cast<T>(c - '0');
    // Refuses before overflowing. For u32, 429496729 followed by 6 fails because (4294967295 - 6)
    // / 10 is 429496728, while a following 5 still fits.
    if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
    value = static_cast<T>(value * 10 + digit);
  }
  return value;
}

// Accepts "1.", ".5" and "1e5" but refuses ".", "e5" and "1e": the digits before and after the
// point must number at least one in all, and an exponent needs digits of its own.
bool is_decimal_float(std::string_view text) {
  std::size_t i = 0, digits = 0;
  auto take_digits = [&] {
    std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  digits += take_digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    digits += take_digits();
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (take_digits() == 0) return false;
  }
  // The whole text must be used up, so "1.5x" is refused.
  return i == text.size();
}

}  // namespace

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  return parse_unsigned<std::uint32_t>(text);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  return parse_unsigned<std::uint64_t>(text);
}

std::optional<double> parse_float(std::string_view text) {
  std::string_view body = text;
  // The sign is stripped only for the shape check; strtod_l still sees the whole text.
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  bool special = equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity") ||
                 equals_ignoring_case(body, "nan");
  if (!special && !is_decimal_float(body)) return std::nullopt;
  // strtod follows the locale's decimal point; the C locale keeps it ".".
  static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  return strtod_l(std::string(text).c_str(), nullptr, c_locale);
}

std::vector<std::string_view> output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // "a\r\nb" gives "a" and "b", while "a\n" gives only "a" because the loop ends once the rest
    // is empty.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto decoded = decode_at(text, begin);
    // Stops at the first character that is not white space or cannot be decoded.
    if (!decoded || !is_white_space(decoded->first)) break;
    begin += decoded->second;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    auto decoded = decode_at(text, start);
    if (!decoded || !is_white_space(decoded->first)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace sorelvian

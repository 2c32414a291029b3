#pragma once

// Small readers of plain text, such as what outside tools print: lines, Unicode white space
// at the ends, and numbers written in decimal.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sorelvian {

// The text cut at each line feed, one carriage return before it dropped; a last line without
// a line feed counts, and an empty text has no lines.
std::vector<std::string_view> output_lines(std::string_view text);

// The text without characters of the Unicode White_Space property at either end.
std::string_view trim_unicode_space(std::string_view text);

// Whether the text equals lower, a lower-case ASCII text, when its ASCII capitals are taken as
// small letters.
bool equals_ignoring_case(std::string_view text, std::string_view lower);

// An optional "+" and one or more decimal digits, nothing else, within the type's range.
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<std::uint64_t> parse_u64(std::string_view text);

// A decimal float: an optional sign, digits with an optional fraction (at least one digit in
// all), an optional exponent, or "inf", "infinity" or "nan" in any letter case. Magnitudes
// past the f64 range read as infinity or zero. The point is always ".", whatever the locale.
std::optional<double> parse_float(std::string_view text);

}  // namespace sorelvian

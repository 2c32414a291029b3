#pragma once

// The wording the program uses when a JSON value is not what a reader expected, and the
// number layouts that go with it. Every strict reader in the program speaks these texts.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sorelvian {

// A float as the shortest text that reads back to the same value; integral values keep ".0"
// ("2.0"), large and small magnitudes use an exponent ("1e21").
std::string shortest_float_text(double value);

// A float as a plain decimal without exponent, integral values with ".0" ("2.0", "1000000.0").
std::string decimal_float_text(double value);

// A text as a JSON string literal: UTF-8 as it is; only the quotation mark, the back-slash and
// the control characters are escaped (\b \f \n \r \t, others as \u00xx).
std::string json_string_literal(std::string_view utf8);
// The same, appended to out.
void append_json_string_literal(std::string& out, std::string_view utf8);
// The same with every character beyond ASCII escaped (\u00e0, a surrogate pair beyond U+FFFF):
// text that a JavaScript engine takes in as it is, without decoding UTF-8. utf8 must be UTF-8.
void append_json_ascii_literal(std::string& out, std::string_view utf8);

// The found value as the reader messages name it: null, boolean `true`, integer `5`,
// floating point `2.5`, string "abc", map, sequence.
std::string describe_json_value(const nlohmann::json& value);

// "invalid type: {found}, expected {expected}"
std::string invalid_type_text(const nlohmann::json& found, std::string_view expected);

// "invalid value: {found}, expected {expected}"
std::string invalid_value_text(const nlohmann::json& found, std::string_view expected);

// "missing field `{key}`" and "duplicate field `{key}`"
std::string missing_field_text(std::string_view key);
std::string duplicate_field_text(std::string_view key);

}  // namespace sorelvian

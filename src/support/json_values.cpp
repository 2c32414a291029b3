/*
 * Implements the JsonValueReader specialisations. Each checks the JSON type first and fails with
 * invalid_type_text naming what it expected. The two integer readers share read_integer, which
 * also fails with invalid_value_text for numbers outside the target type.
 */
#include "support/json_values.h"

#include <limits>

#include "support/json_text.h"

namespace sorelvian {
namespace {

// Integers arrive as signed or unsigned 64-bit values; a fraction or exponent makes a float,
// which no integer type accepts.
template <class Int>
Result<Int> read_integer(const nlohmann::json& value, const char* expected) {
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    // A non-negative whole number arrives unsigned. 3000000000 exceeds i32's maximum and gives
    // "invalid value: integer `3000000000`, expected i32".
    if (v > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
      return fail(invalid_value_text(value, expected));
    return static_cast<Int>(v);
  }
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    // A negative number arrives signed: -1 is below u32's minimum of 0, so it is refused as an
    // invalid value instead of wrapping.
    if (v < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
        (v > 0 && static_cast<std::uint64_t>(v) > std::numeric_limits<Int>::max()))
      return fail(invalid_value_text(value, expected));
    return static_cast<Int>(v);
  }
  return fail(invalid_type_text(value, expected));
}

}  // namespace

Result<std::string> JsonValueReader<std::string>::read(const nlohmann::json& value) {
  if (!value.is_string()) return fail(invalid_type_text(value, "a string"));
  return value.get<std::string>();
}

Result<bool> JsonValueReader<bool>::read(const nlohmann::json& value) {
  if (!value.is_boolean()) return fail(invalid_type_text(value, "a boolean"));
  return value.get<bool>();
}

Result<double> JsonValueReader<double>::read(const nlohmann::json& value) {
  // Any number is accepted here, so an integer 5 reads as 5.0.
  if (!value.is_number()) return fail(invalid_type_text(value, "f64"));
  return value.get<double>();
}

Result<std::int32_t> JsonValueReader<std::int32_t>::read(const nlohmann::json& value) {
  return read_integer<std::int32_t>(value, "i32");
}

Result<std::uint32_t> JsonValueReader<std::uint32_t>::read(const nlohmann::json& value) {
  return read_integer<std::uint32_t>(value, "u32");
}

}  // namespace sorelvian

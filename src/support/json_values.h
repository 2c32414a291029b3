#pragma once

// Strict conversions of one JSON value to a typed value, with the reader's failure texts.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace sorelvian {

template <class T>
struct JsonValueReader;  // specialised below for the types the program reads

template <class T>
Result<T> read_json_value(const nlohmann::json& value) {
  return JsonValueReader<T>::read(value);
}

template <>
struct JsonValueReader<std::string> {
  static Result<std::string> read(const nlohmann::json& value);
};
template <>
struct JsonValueReader<bool> {
  static Result<bool> read(const nlohmann::json& value);
};
template <>
struct JsonValueReader<double> {
  static Result<double> read(const nlohmann::json& value);
};
template <>
struct JsonValueReader<std::int32_t> {
  static Result<std::int32_t> read(const nlohmann::json& value);
};
template <>
struct JsonValueReader<std::uint32_t> {
  static Result<std::uint32_t> read(const nlohmann::json& value);
};

}  // namespace sorelvian

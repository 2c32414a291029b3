#pragma once

// Reading JSON text that comes from outside the program (files on disk, the speech server's
// replies and events, the page's calls) into a value. Whatever the text holds, the value read
// is one that the rest of the program can copy, compare and write out: nothing nested deeper
// than kMaxJsonDepth (those walk the value recursively, and a deep one would overflow the
// stack) is ever built.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace sorelvian {

// The types of the values that the library's event parser (nlohmann::json::sax_parse) hands
// the handler it drives.
struct JsonEventTypes {
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;
};

// Arrays and objects inside one another, the outermost counting as one.
inline constexpr std::size_t kMaxJsonDepth = 128;

struct JsonReadRules {
  // The depth of the objects whose keys must each occur once (1: the outermost value's own
  // keys). Elsewhere, of a key given twice the last counts.
  std::optional<std::size_t> unique_keys_depth;
};

// A page call, {cmd, args}: the records inside its arguments (such as the settings) name each
// key once, as their readers demand of them in a file.
inline constexpr JsonReadRules kPageCallRules{.unique_keys_depth = 3};

// The value of strict JSON text (no comments, no number beyond the 64-bit float range, nothing
// but white space after the value), or the reason it was refused: the parser's text ("parse
// error at line 1, column 2: ...", "number overflow parsing '1e400'"), "recursion limit
// exceeded" or "duplicate field `{key}`".
Result<nlohmann::json> read_json_text(std::string_view text, const JsonReadRules& rules = {});

}  // namespace sorelvian

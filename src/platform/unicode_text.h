#pragma once

// The Unicode rules that job names and texts follow: full lower-casing, blank texts, character
// counts, and the last component of a path.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Job texts share the program's UTF-8 checks and its Unicode white-space trimming.
#include "platform/os_text.h"
#include "support/plain_text.h"

namespace sorelvian {

// Full Unicode lower-casing, context rules included (a final capital sigma becomes "ς").
std::string to_lower_unicode(std::string_view text);
bool is_blank(std::string_view text);
// The number of Unicode scalar values of a UTF-8 text.
std::size_t count_characters(std::string_view text);

// A path's last component as the path itself names it ("/a/b/" and "/a/b/." give "b"), or
// none for a root, an empty path or one that ends in "..".
std::optional<std::string> last_component(const std::filesystem::path& path);

}  // namespace sorelvian

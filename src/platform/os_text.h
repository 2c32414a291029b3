#pragma once

// Text that comes from the operating system as bytes (paths, the output of child programs)
// turned into the UTF-8 text the program works with.

#include <filesystem>
#include <string>
#include <string_view>

namespace sorelvian {

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, each ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path as text; bytes that are not UTF-8 become U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

}  // namespace sorelvian

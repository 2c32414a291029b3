#pragma once

// The system's program search, done by us: where a program given by its bare name would be
// started from, found without running anything and without a shell.

#include <filesystem>
#include <optional>
#include <string_view>

namespace sorelvian {

// The first folder of PATH holding an executable file of that name, as an absolute path;
// none when no folder has one. PATH is read as posix_spawnp reads it: an empty entry is the
// working folder, and an unset PATH is the system's default search path.
std::optional<std::filesystem::path> find_program_on_path(std::string_view name);

}  // namespace sorelvian

#pragma once

// Reading a small file that anything may have put where the program looks: the settings file,
// the files of a job folder. Whatever is found there, the read ends soon and holds little.

#include <cstddef>
#include <filesystem>
#include <string>

#include "support/result.h"

namespace sorelvian {

// The whole content of the regular file at path (a link is followed), or what kept it from
// being read: the system's text, "{name} is not a regular file" for anything else (a FIFO, a
// device, a folder), or "{name} is larger than {max_bytes} bytes". Never waits for a writer: a
// FIFO is opened without blocking and refused.
Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes);

// The same for the file at path relative to the open folder (a descriptor; AT_FDCWD for the
// working folder), as openat(2) finds it.
Result<std::string> read_small_file_at(int folder, const std::filesystem::path& path,
                                       std::size_t max_bytes);

}  // namespace sorelvian

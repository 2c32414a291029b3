#pragma once

// Small pieces of writing files through descriptors, shared by the download and the unpacker.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"
#include "support/unique_fd.h"

namespace sorelvian {

// "{path}: {the system's text for error}"
std::string path_error(const std::filesystem::path& path, int error);

// Writes every byte, retrying interrupted writes; a write that takes no bytes is a failure.
// Failures read as path_error for the given path.
Result<void> write_all(int fd, std::string_view bytes, const std::filesystem::path& shown);

}  // namespace sorelvian

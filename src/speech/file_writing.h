#pragma once

// Small pieces of writing files through descriptors, shared by the download and the unpacker.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

#include "support/result.h"

namespace sorelvian {

// An open file descriptor, closed when the object ends.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a failing close is seen; 0 or -1 with errno as close(2).
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// "{path}: {the system's text for error}"
std::string path_error(const std::filesystem::path& path, int error);

// Writes every byte, retrying interrupted writes; a write that takes no bytes is a failure.
// Failures read as path_error for the given path.
Result<void> write_all(int fd, std::string_view bytes, const std::filesystem::path& shown);

}  // namespace sorelvian

#pragma once

#include <unistd.h>

#include <utility>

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
  // Hands the descriptor over to a new owner.
  int release() { return std::exchange(fd_, -1); }
  // Closes now, so that a failing close is seen; 0 or -1 with errno as close(2).
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

}  // namespace sorelvian

#include "support/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "support/unique_fd.h"

namespace sorelvian {
namespace {

std::string errno_text(int error) {
  return std::strerror(error);
}

std::string too_large_text(const std::filesystem::path& path, std::size_t max_bytes) {
  return path.filename().string() + " is larger than " + std::to_string(max_bytes) + " bytes";
}

}  // namespace

Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
  return read_small_file_at(AT_FDCWD, path, max_bytes);
}

Result<std::string> read_small_file_at(int folder, const std::filesystem::path& path,
                                       std::size_t max_bytes) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  UniqueFd file(::openat(folder, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) return fail(errno_text(errno));
  // What was opened, not what the name pointed at a moment before.
  struct stat info;
  if (::fstat(file.get(), &info) != 0) return fail(errno_text(errno));
  if (!S_ISREG(info.st_mode)) return fail(path.filename().string() + " is not a regular file");
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes)
    return fail(too_large_text(path, max_bytes));

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[16384];
  // The file may grow while it is read; one byte past the limit is enough to know.
  while (bytes.size() <= max_bytes) {
    ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(errno_text(errno));
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return fail(too_large_text(path, max_bytes));
}

}  // namespace sorelvian

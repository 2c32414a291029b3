/*
 * Turns an errno into text that names the path, and writes a whole buffer through a descriptor,
 * looping over partial writes until every byte has gone.
 */
#include "archive/file_writing.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace sorelvian {

std::string path_error(const std::filesystem::path& path, int error) {
  return path.string() + ": " + std::generic_category().message(error);
}

Result<void> write_all(int fd, std::string_view bytes, const std::filesystem::path& shown) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fail(path_error(shown, errno));
    // Without this check, a zero return would repeat the same write forever.
    if (written == 0) return fail(shown.string() + ": the write took no bytes");
    bytes.remove_prefix(std::size_t(written));
  }
  return {};
}

}  // namespace sorelvian

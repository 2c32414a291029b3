#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace sorelvian {
namespace {

std::string errno_text() {
  return std::strerror(errno);
}

}  // namespace

Result<std::optional<InstanceLock>> InstanceLock::take(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);  // a failure shows at the open
  // Opening an existing file changes nothing in it: a second start writes nothing.
  UniqueFd fd(::open((folder / kInstanceLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail(errno_text());
  int locked;
  while ((locked = ::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    if (errno == EWOULDBLOCK) return std::optional<InstanceLock>();
    return fail(errno_text());
  }
  return std::optional<InstanceLock>(InstanceLock(std::move(fd)));
}

Result<void> InstanceLock::publish(std::string_view contact) {
  // One write of the whole line: a reader sees the old text, none, or the new one whole.
  std::string line = std::string(contact) + "\n";
  if (::ftruncate(fd_.get(), 0) != 0) return fail(errno_text());
  ssize_t written = ::pwrite(fd_.get(), line.data(), line.size(), 0);
  if (written < 0) return fail(errno_text());
  if (static_cast<std::size_t>(written) != line.size()) return fail("short write");
  return {};
}

std::optional<std::string> published_contact(const std::filesystem::path& folder) {
  std::ifstream file(folder / kInstanceLockFile, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  auto end = text.find('\n');
  if (end == std::string::npos) return std::nullopt;
  return text.substr(0, end);
}

}  // namespace sorelvian

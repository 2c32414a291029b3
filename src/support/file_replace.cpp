#include "support/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/unique_fd.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTemporarySuffix = ".tmp";

std::string error_text(int error) {
  return std::strerror(error);
}

std::string random_hex() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(generator()));
  return buf;
}

std::string temporary_prefix(std::string_view file_name) {
  return "." + std::string(file_name) + ".";
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return fail(error_text(written < 0 ? errno : EIO));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes a temporary file whose writer is gone: its lock is free once the writer has ended,
// so a temporary file still locked belongs to a write under way.
void remove_if_abandoned(int folder, const std::string& name) {
  UniqueFd file(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0 || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return;
  struct stat opened, named;
  if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return;
  if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !same_file(opened, named))
    return;
  ::unlinkat(folder, name.c_str(), 0);
}

void sweep_abandoned_temporaries(const fs::path& folder, std::string_view file_name) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return;
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(listing)) {
    if (is_temporary_file_of(file_name, entry->d_name)) found.emplace_back(entry->d_name);
  }
  for (const auto& name : found) remove_if_abandoned(::dirfd(listing), name);
  ::closedir(listing);
}

// A new temporary file beside the target, locked for as long as the write lasts.
Result<std::pair<UniqueFd, fs::path>> create_locked_temporary(const fs::path& folder,
                                                              std::string_view file_name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path temporary =
        folder / (temporary_prefix(file_name) + random_hex() + std::string(kTemporarySuffix));
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    // A name already taken is someone else's write in progress; draw another.
    if (fd.get() < 0 && errno == EEXIST) continue;
    if (fd.get() < 0) return fail(error_text(errno));
    struct stat info;
    if (::flock(fd.get(), LOCK_EX) != 0 || ::fstat(fd.get(), &info) != 0) {
      const int error = errno;
      ::unlink(temporary.c_str());
      return fail(error_text(error));
    }
    // Another writer's sweep may have taken the file between its creation and the lock.
    if (info.st_nlink == 0) continue;
    return std::pair{std::move(fd), std::move(temporary)};
  }
  return fail(error_text(EEXIST));
}

}  // namespace

bool is_temporary_file_of(std::string_view file_name, std::string_view name) {
  const std::string prefix = temporary_prefix(file_name);
  return name.size() > prefix.size() + kTemporarySuffix.size() && name.starts_with(prefix) &&
         name.ends_with(kTemporarySuffix);
}

Result<void> replace_file(const fs::path& path, std::string_view bytes, FileSync sync) {
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  const std::string name = path.filename().native();
  // Before the write, so that what they hold is free for it on a nearly full disk.
  sweep_abandoned_temporaries(folder, name);

  auto created = create_locked_temporary(folder, name);
  if (!created) return created.failure();
  auto& [fd, temporary] = *created;
  auto written = write_all(fd.get(), bytes);
  // The data must be on disk before the new name points at it, or a crash could leave an
  // empty file under the file's name.
  if (written && sync == FileSync::on_disk && ::fsync(fd.get()) != 0)
    written = fail(error_text(errno));
  // Renamed while still locked: no sweep can take it before.
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = fail(error_text(errno));
  if (!written) ::unlink(temporary.c_str());
  if (fd.close() != 0 && written) written = fail(error_text(errno));
  if (!written || sync != FileSync::on_disk) return written;
  // The rename itself lasts once the folder's entry is on disk.
  if (UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.get() >= 0)
    ::fsync(dir.get());
  return {};
}

}  // namespace sorelvian

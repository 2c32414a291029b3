/*
 * Walks folders through open descriptors: it opens one level at a time without following links,
 * lists a folder through a duplicated descriptor, and removes a tree depth-first, children before
 * their folder.
 */
#include "platform/folder_at.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

namespace sorelvian {
namespace {

std::string error_text(int error) {
  return std::error_code(error, std::system_category()).message();
}

}  // namespace

Result<UniqueFd> open_folder_at(int parent, const std::string& name) {
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(error_text(errno));
  return UniqueFd(fd);
}

Result<std::vector<std::string>> folder_names(int folder) {
  // fdopendir takes the descriptor over; the caller keeps its own.
  const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return fail(error_text(errno));
  DIR* listing = ::fdopendir(copy);
  if (!listing) {
    // errno is saved first because close could overwrite it.
    const int error = errno;
    ::close(copy);
    return fail(error_text(error));
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  return names;
}

Result<void> remove_tree_at(int parent, const std::string& name) {
  struct stat info {};
  // AT_SYMLINK_NOFOLLOW makes a link describe itself, so a link to a folder is unlinked, not
  // descended; a missing entry counts as already removed.
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? Result<void>() : fail(error_text(errno));
  if (S_ISDIR(info.st_mode)) {
    auto folder = open_folder_at(parent, name);
    if (!folder) return folder.failure();
    auto names = folder_names(folder->get());
    if (!names) return names.failure();
    // The first failing child stops the walk and its error is returned; children removed before it
    // stay removed.
    for (const auto& inner : *names)
      if (auto removed = remove_tree_at(folder->get(), inner); !removed) return removed;
  }
  // ENOENT here means the entry vanished between the stat and the unlink, which still counts as
  // success.
  if (::unlinkat(parent, name.c_str(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0 &&
      errno != ENOENT)
    return fail(error_text(errno));
  return {};
}

}  // namespace sorelvian

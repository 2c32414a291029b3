/*
 * Folder work done relative to open descriptors, never following a symbolic link.
 * open_existing_folder and enter_folder open one level each, and FolderWalk chains them along a
 * path, caching the shared leading levels between calls. clear_place and replaceable check a name
 * before a file or link goes there. An archive is first unpacked into a StagingFolder inside the
 * destination, then merge_folder renames its contents into place, and the staging folder is
 * removed when the object ends.
 */
#include "archive/folder_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "archive/file_writing.h"

namespace sorelvian {

namespace fs = std::filesystem;

Result<UniqueFd> open_existing_folder(int parent, const std::string& name, const fs::path& shown) {
  int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return UniqueFd(fd);
  const int error = errno;
  // Absence is not a failure: the empty descriptor (-1) lets callers treat the folder and all
  // below it as missing.
  if (error == ENOENT) return UniqueFd();
  // The stat tells a link in the folder's place apart from other errors, for a clearer message.
  struct stat status {};
  if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
    return fail(shown.string() + ": a symbolic link, which unpacking does not follow");
  return fail(path_error(shown, error));
}

Result<UniqueFd> enter_folder(int parent, const std::string& name, mode_t mode,
                              const fs::path& shown) {
  // EEXIST is tolerated so an existing folder is reused; the open that follows refuses a link or a
  // file of that name.
  if (::mkdirat(parent, name.c_str(), mode) != 0 && errno != EEXIST)
    return fail(path_error(shown, errno));
  auto folder = open_existing_folder(parent, name, shown);
  // The folder vanished between mkdirat and the open, so absence here is a failure.
  if (folder && folder->get() < 0) return fail(path_error(shown, ENOENT));
  return folder;
}

Result<void> clear_place(int parent, const std::string& name, const fs::path& shown) {
  struct stat status {};
  if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (S_ISDIR(status.st_mode)) return fail(path_error(shown, EISDIR));
  // ENOENT is tolerated: the name may be gone between the stat and the unlink.
  if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT)
    return fail(path_error(shown, errno));
  return {};
}

Result<void> replaceable(int parent, const std::string& name, const fs::path& shown) {
  struct stat status {};
  if (parent < 0 || ::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (S_ISDIR(status.st_mode)) return fail(path_error(shown, EISDIR));
  return {};
}

Result<void> merge_folder(int staged, int target, const fs::path& shown) {
  // fdopendir takes over the descriptor it gets and closedir closes it, so a duplicate is listed
  // and staged stays open for the calls below.
  const int copy = ::fcntl(staged, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return fail(path_error(shown, errno));
  DIR* listing = ::fdopendir(copy);
  if (!listing) {
    const int error = errno;
    ::close(copy);
    return fail(path_error(shown, error));
  }
  // All names are read before any rename, so the listing is never read while entries move out of
  // it.
  std::vector<std::string> names;
  while (const dirent* item = ::readdir(listing)) {
    std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(listing);
  for (const auto& name : names) {
    const fs::path place = shown / name;
    struct stat from {};
    struct stat to {};
    if (::fstatat(staged, name.c_str(), &from, AT_SYMLINK_NOFOLLOW) != 0)
      return fail(path_error(place, errno));
    const bool present = ::fstatat(target, name.c_str(), &to, AT_SYMLINK_NOFOLLOW) == 0;
    // Two folders merge level by level; for anything else, renameat moves a new name whole or
    // replaces a file or link of that name.
    if (present && S_ISDIR(from.st_mode) && S_ISDIR(to.st_mode)) {
      auto inner_staged = open_existing_folder(staged, name, place);
      if (!inner_staged) return inner_staged.failure();
      auto inner_target = open_existing_folder(target, name, place);
      if (!inner_target) return inner_target.failure();
      if (auto merged = merge_folder(inner_staged->get(), inner_target->get(), place); !merged)
        return merged;
    } else if (present && (S_ISDIR(from.st_mode) || S_ISDIR(to.st_mode))) {
      return fail(path_error(place, S_ISDIR(to.st_mode) ? EISDIR : ENOTDIR));
    } else if (::renameat(staged, name.c_str(), target, name.c_str()) != 0) {
      return fail(path_error(place, errno));
    }
  }
  return {};
}

Result<int> FolderWalk::open(const std::vector<std::string>& parts, std::size_t count,
                             mode_t last_mode) {
  // Reuses the longest shared prefix: cached a/b/c against parts a/b/d with count 3 keeps two
  // levels and opens only d.
  std::size_t kept = 0;
  while (kept < names_.size() && kept < count && names_[kept] == parts[kept]) ++kept;
  names_.resize(kept);
  folders_.resize(kept);
  fs::path shown = shown_root_;
  for (std::size_t i = 0; i < kept; ++i) shown /= parts[i];
  int current = kept == 0 ? root_ : folders_[kept - 1].get();
  UniqueFd deeper;
  for (std::size_t i = kept; i < count; ++i) {
    shown /= parts[i];
    // Stays -1 when not creating below an absent folder, so absence carries down every remaining
    // level.
    Result<UniqueFd> next = UniqueFd();
    if (create_)
      next = enter_folder(current, parts[i], i + 1 == count ? last_mode : kFolderMode, shown);
    else if (current >= 0)
      next = open_existing_folder(current, parts[i], shown);
    if (!next) return next.failure();
    if (i < kKeptLevels) {
      names_.push_back(parts[i]);
      folders_.push_back(std::move(next).value());
      current = folders_.back().get();
    } else {
      deeper = std::move(next).value();
      current = deeper.get();
    }
  }
  // Keeps the returned descriptor alive until the next call; it is left empty when the result lies
  // within the kept levels.
  deepest_ = std::move(deeper);
  return current;
}

Result<StagingFolder> StagingFolder::create(const fs::path& destination) {
  std::string pattern = (destination / ".unpacking-XXXXXX").string();
  // mkdtemp rewrites the Xs in place, so pattern now holds the folder's real path.
  if (!::mkdtemp(pattern.data())) return fail(path_error(destination, errno));
  StagingFolder staging{fs::path(pattern)};
  staging.folder_ =
      UniqueFd(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // The early return still removes the made folder, since path_ is already set.
  if (staging.folder_.get() < 0) return fail(path_error(staging.path_, errno));
  return staging;
}

StagingFolder::~StagingFolder() {
  // A moved-from object has an empty path and removes nothing.
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace sorelvian

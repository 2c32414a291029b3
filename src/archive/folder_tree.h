#pragma once

// Folder operations relative to open folders, none of which follows a symbolic link: what the
// unpacker checked is what it writes into, whatever replaces a name meanwhile.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/result.h"
#include "support/unique_fd.h"

namespace sorelvian {

constexpr mode_t kFolderMode = 0777;

// Opens the folder name below parent without following a link; an absent folder gives -1.
Result<UniqueFd> open_existing_folder(int parent, const std::string& name,
                                      const std::filesystem::path& shown);

// Opens one folder below parent, creating it with mode when missing. A symbolic link in its
// place is refused: a link that an archive left must never carry later entries elsewhere.
Result<UniqueFd> enter_folder(int parent, const std::string& name, mode_t mode,
                              const std::filesystem::path& shown);

// The folders of the last path walked below a root, kept open: entries come grouped by
// folder, so the next entry mostly shares them and opens only the folders that differ. Each
// was opened without following a link, and none is replaced while it is kept (a folder is
// never cleared away), so what is kept stays what was checked. Only the first levels are kept,
// so that a path of thousands of levels holds no more than a few descriptors.
class FolderWalk {
 public:
  // create: missing folders are made. Otherwise a missing folder and all below it count as
  // absent (-1).
  FolderWalk(int root, std::filesystem::path shown_root, bool create)
      : root_(root), shown_root_(std::move(shown_root)), create_(create) {}

  // The folder made of the first count parts, valid until the next call; the last of them,
  // when it must be made, gets last_mode.
  Result<int> open(const std::vector<std::string>& parts, std::size_t count,
                   mode_t last_mode = kFolderMode);

 private:
  static constexpr std::size_t kKeptLevels = 64;
  int root_;
  std::filesystem::path shown_root_;
  bool create_;
  std::vector<std::string> names_;
  std::vector<UniqueFd> folders_;
  // The folder returned last when it lies deeper than the kept levels.
  UniqueFd deepest_;
};

// Makes room for a new file or link: an old file or link of that name goes, a folder stays.
Result<void> clear_place(int parent, const std::string& name, const std::filesystem::path& shown);

// Whether a file or link may later take the place of what parent holds at name (-1: an
// absent folder): anything but a folder may be replaced.
Result<void> replaceable(int parent, const std::string& name, const std::filesystem::path& shown);

// Moves what staged holds into target: a name new there moves whole, a folder that both hold
// is merged, a file or link replaces one of that name.
Result<void> merge_folder(int staged, int target, const std::filesystem::path& shown);

// The hidden folder inside the destination (so on its file system) where an archive is
// unpacked before it moves into place; removed with whatever is left in it.
class StagingFolder {
 public:
  static Result<StagingFolder> create(const std::filesystem::path& destination);

  StagingFolder(StagingFolder&& other) noexcept
      : path_(std::exchange(other.path_, {})), folder_(std::move(other.folder_)) {}
  StagingFolder& operator=(StagingFolder&&) = delete;
  ~StagingFolder();

  int fd() const { return folder_.get(); }
  std::string name() const { return path_.filename().string(); }

 private:
  explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  UniqueFd folder_;
};

}  // namespace sorelvian

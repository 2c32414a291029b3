#include "updater/update_install.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "archive/zip_extract.h"
#include "updater/temp_folder.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;

// The one folder that an install folder holds beside the program.
constexpr const char* kResourcesFolder = "resources";

// The unpacked version waits under a name with this prefix beside the install folder until the
// swap, and the old version under it after the swap until it is removed.
std::string staging_prefix(const InstallTarget& target) {
  return "." + target.folder.filename().string() + ".update-";
}

void remove_leftovers(const InstallTarget& target) {
  std::error_code error;
  const std::string prefix = staging_prefix(target);
  for (const auto& entry : fs::directory_iterator(target.folder.parent_path(), error)) {
    std::string name = entry.path().filename().string();
    // Only names made by mkdtemp from the prefix: six more characters.
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
      std::error_code ignored;
      fs::remove_all(entry.path(), ignored);
    }
  }
}

// An install folder holds the program and its resources folder and nothing else. Anything more
// (a build folder, a folder the program was merely copied into) is no install of its own, and
// swapping it out would throw away what else it holds.
Result<void> check_install_folder(const InstallTarget& target) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(target.folder, error)) {
    std::string name = entry.path().filename().string();
    if (name != target.program && name != kResourcesFolder)
      return fail("the program is not in an install folder of its own (" + target.folder.string() +
                  " also holds " + name + "); updates install only there");
  }
  if (error)
    return fail("the install folder cannot be read: " + target.folder.string() + ": " +
                error.message());
  return {};
}

bool is_runnable_file(const fs::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

}  // namespace

Result<void> install_update(const fs::path& archive, const InstallTarget& target,
                            const std::function<void()>& before_swap) {
  if (!target.folder.is_absolute() || target.folder.filename().empty() ||
      target.folder == target.folder.root_path())
    return fail("the install folder must be an absolute path below the root: " +
                target.folder.string());
  if (auto own = check_install_folder(target); !own) return own;
  remove_leftovers(target);
  auto staging = TempFolder::create(target.folder.parent_path(), staging_prefix(target));
  if (!staging) return fail("the update cannot be unpacked: " + staging.error());
  auto unpacked = extract_zip(archive, staging->path(), [](const ExtractProgress&) {});
  if (!unpacked) return fail("the update cannot be unpacked: " + unpacked.error());
  // The unpacker leaves out what would land outside; a release never holds such an entry, so
  // an artefact that does is no release, and none of it goes in.
  if (unpacked->skipped > 0)
    return fail("the update holds an entry that would land outside the install folder");
  if (!is_runnable_file(staging->path() / target.program))
    return fail("the update holds no program file " + target.program);
  // mkdtemp makes the folder for its owner only; the new version keeps the old one's mode.
  struct stat installed;
  if (::stat(target.folder.c_str(), &installed) == 0)
    ::chmod(staging->path().c_str(), installed.st_mode & 07777);

  if (before_swap) before_swap();
  if (::renameat2(AT_FDCWD, staging->path().c_str(), AT_FDCWD, target.folder.c_str(),
                  RENAME_EXCHANGE) != 0)
    return fail("the update cannot be swapped in: " + target.folder.string() + ": " +
                std::strerror(errno));
  // The staging name now holds the old version, which goes with the folder object.
  return {};
}

}  // namespace sorelvian

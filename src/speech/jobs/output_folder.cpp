#include "speech/jobs/output_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <system_error>

#include "platform/folder_at.h"
#include "speech/jobs/job_files.h"
#include "support/path_rules.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOutsideLibrary =
    "thư mục phải là thư mục lưu trữ audio trong cài đặt hoặc một thư mục công việc ngay trong "
    "đó";

// A path without the separators that end it ("/a/b/" is "/a/b").
fs::path without_final_separator(const fs::path& path) {
  return path.has_filename() || path == path.root_path() ? path : path.parent_path();
}

}  // namespace

Result<void> check_output_folder(const fs::path& output_dir, const fs::path& library) {
  if (auto usable = check_library_folder(library.native()); !usable)
    return fail("thư mục lưu trữ audio trong cài đặt: " + usable.error());
  // The library as the settings name it may not exist yet: the first job makes it.
  if (without_final_separator(output_dir) == without_final_separator(library)) return {};
  std::error_code error;
  const fs::path real_library = fs::canonical(library, error);
  if (error) return fail(kOutsideLibrary);
  const fs::path real = fs::canonical(output_dir, error);
  if (error) return fail(kOutsideLibrary);
  if (real == real_library) return {};
  if (real.parent_path() != real_library) return fail(kOutsideLibrary);
  // Looked at from the library without following a link, as a deletion walks it.
  auto library_folder = open_folder_at(AT_FDCWD, real_library);
  if (!library_folder) return fail(kOutsideLibrary);
  auto job = open_folder_at(library_folder->get(), real.filename().native());
  if (!job) return fail(kOutsideLibrary);
  struct stat config {};
  if (::fstatat(job->get(), std::string(kJobConfigFile).c_str(), &config, AT_SYMLINK_NOFOLLOW) !=
          0 ||
      !S_ISREG(config.st_mode))
    return fail(kOutsideLibrary);
  return {};
}

}  // namespace sorelvian

#include "desktop/folders.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/known_folders.h"
#include "platform/os_text.h"

namespace sorelvian {
namespace {

std::filesystem::path or_home_or_here(std::optional<std::filesystem::path> folder) {
  if (folder) return *folder;
  if (auto home = home_dir()) return *home;
  return ".";
}

}  // namespace

std::string get_sorelvian_documents_dir() {
  auto folder = or_home_or_here(documents_dir()) / "Sorelvian";
  // Whatever already stands there, even a file, is left alone; a failed creation shows when
  // the page writes there.
  struct stat metadata;
  if (::stat(folder.c_str(), &metadata) != 0) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }
  return path_to_text(folder);
}

std::string get_downloads_dir() {
  return path_to_text(or_home_or_here(downloads_dir()));
}

}  // namespace sorelvian

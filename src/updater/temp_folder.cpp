/*
 * Owns a folder made by mkdtemp, which fills the pattern's six X's in place; the object holding a
 * nonempty path removes the folder and its contents when it ends, and moves empty the source so no
 * folder is removed twice.
 */
#include "updater/temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace sorelvian {

namespace fs = std::filesystem;

Result<TempFolder> TempFolder::create(const fs::path& parent, const std::string& prefix) {
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data()))
    return fail("cannot make a folder in " + parent.string() + ": " + std::strerror(errno));
  return TempFolder(fs::path(pattern));
}

TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
  if (this != &other) {
    // The folder held so far moves into old and is removed when this block ends.
    TempFolder old(std::move(*this));
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace sorelvian

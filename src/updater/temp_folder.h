#pragma once

// A folder of the program's own for work that must leave nothing behind.

#include <filesystem>
#include <string>

#include "support/result.h"

namespace sorelvian {

// A folder made with mkdtemp, removed with everything in it when the object ends.
class TempFolder {
 public:
  // Under parent, named prefix followed by six random characters.
  static Result<TempFolder> create(const std::filesystem::path& parent, const std::string& prefix);

  TempFolder(TempFolder&& other) noexcept;
  TempFolder& operator=(TempFolder&& other) noexcept;
  ~TempFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace sorelvian

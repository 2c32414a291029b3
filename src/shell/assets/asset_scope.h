#pragma once

// Which files the page may load through the asset server: regular files that lie, once every
// symbolic link is resolved, at any depth under one of the scope's folders.

#include <filesystem>
#include <string_view>
#include <variant>
#include <vector>

namespace sorelvian {

enum class AssetRefusal {
  Forbidden,  // outside the scope, or not a plain absolute path
  NotFound,   // inside the scope, but no such file
};

class AssetScope {
 public:
  // The folders are taken as they are now, symbolic links resolved.
  explicit AssetScope(const std::vector<std::filesystem::path>& roots);

  // The file's canonical path, or why it may not be served. The path must be absolute and
  // free of "." and ".." components.
  std::variant<std::filesystem::path, AssetRefusal> resolve(std::string_view path) const;

  const std::vector<std::filesystem::path>& roots() const { return roots_; }

 private:
  bool inside(const std::filesystem::path& path) const;

  std::vector<std::filesystem::path> roots_;
};

}  // namespace sorelvian

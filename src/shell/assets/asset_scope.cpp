/*
 * Decides which paths the asset server may open: the constructor fixes each absolute root in
 * canonical form, and resolve checks a requested path's shape, resolves its links and compares the
 * result with those roots component by component. A path that does not exist is still sorted into
 * NotFound or Forbidden by where it would lie.
 */
#include "shell/assets/asset_scope.h"

#include <algorithm>
#include <system_error>

namespace sorelvian {
namespace fs = std::filesystem;

namespace {

// Empty components from doubled slashes are allowed, so "/a//b" passes while "/a/../b" does not.
bool plain_absolute(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  if (path.find('\0') != std::string_view::npos) return false;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    auto part = path.substr(start, end - start);
    if (part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

bool lies_under(const fs::path& path, const fs::path& root) {
  // Compares whole components, so a root of /srv/a does not take in /srv/ab/x; the root itself
  // counts as under itself.
  auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

}  // namespace

AssetScope::AssetScope(const std::vector<fs::path>& roots) {
  for (const auto& root : roots) {
    if (!root.is_absolute()) continue;
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(root, error);
    // A root that cannot be resolved is kept in its lexically normal form.
    if (error) canonical = root.lexically_normal();
    // "/tmp/" ends in an empty component that no file path shares.
    if (!canonical.has_filename() && canonical.has_parent_path() &&
        canonical != canonical.root_path())
      canonical = canonical.parent_path();
    roots_.push_back(canonical);
  }
}

bool AssetScope::inside(const fs::path& path) const {
  return std::any_of(roots_.begin(), roots_.end(),
                     [&](const fs::path& root) { return lies_under(path, root); });
}

std::variant<fs::path, AssetRefusal> AssetScope::resolve(std::string_view path) const {
  if (!plain_absolute(path)) return AssetRefusal::Forbidden;
  fs::path requested{std::string(path)};
  std::error_code error;
  fs::path canonical = fs::canonical(requested, error);
  if (error) {
    // Tell a missing file from a refused one only inside the scope.
    fs::path probable = fs::weakly_canonical(requested, error);
    return !error && inside(probable) ? AssetRefusal::NotFound : AssetRefusal::Forbidden;
  }
  if (!inside(canonical)) return AssetRefusal::Forbidden;
  // Inside the scope, a folder or any other file that is not regular answers NotFound, as does an
  // error from the check.
  if (!fs::is_regular_file(canonical, error)) return AssetRefusal::NotFound;
  return canonical;
}

}  // namespace sorelvian

// Requests to the asset server as any client may send them: the head is read, the target's
// path (query cut off) is percent-decoded and checked against a scope, and the Range header is
// chosen over a few file sizes. Nothing may crash; a path the scope accepts never had a "."
// or ".." component or a NUL byte, and names a regular file under the scope's folder even
// through the links placed there; a chosen range lies inside the file, and several chosen
// ranges never overlap or touch.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "shell/assets/asset_http.h"
#include "shell/assets/asset_scope.h"

namespace {

namespace fs = std::filesystem;

// A fixed place, so that seed requests can name files in it: root holds files and links, one
// leading out of it; outside lies beside root and must never be served.
const fs::path kSandbox = "/tmp/asset_url_fuzz";

void write_file(const fs::path& path) {
  std::ofstream(path) << "x";
}

void link(const fs::path& target, const fs::path& at) {
  std::error_code error;
  fs::remove(at, error);
  fs::create_symlink(target, at, error);
}

const sorelvian::AssetScope& scope() {
  static const sorelvian::AssetScope instance = [] {
    fs::create_directories(kSandbox / "root" / "sub");
    fs::create_directories(kSandbox / "outside");
    write_file(kSandbox / "root" / "a.txt");
    write_file(kSandbox / "root" / "sub" / "b.txt");
    write_file(kSandbox / "outside" / "secret.txt");
    link("../outside", kSandbox / "root" / "up");
    link("/etc", kSandbox / "root" / "etc");
    link("sub", kSandbox / "root" / "same");
    return sorelvian::AssetScope({kSandbox / "root"});
  }();
  return instance;
}

bool plain_absolute(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos)
    return false;
  for (const auto& part : fs::path(std::string(path)))
    if (part == "." || part == "..") return false;
  return true;
}

bool under(const fs::path& path, const fs::path& root) {
  auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

void check_path(std::string_view target) {
  auto decoded = sorelvian::percent_decode(target.substr(0, target.find('?')));
  if (!decoded) return;
  auto resolved = scope().resolve(*decoded);
  const auto* path = std::get_if<fs::path>(&resolved);
  if (!path) return;
  std::error_code error;
  if (!plain_absolute(*decoded) || !under(*path, scope().roots().front()) ||
      !fs::is_regular_file(*path, error))
    __builtin_trap();
}

bool inside(const sorelvian::ByteRange& range, std::uint64_t size) {
  return range.first <= range.last && range.last < size;
}

// Several parts are each inside the file, no two overlap or touch, and there are no more of
// them than are served: the answer never holds a byte twice.
void check_parts(const sorelvian::ByteRanges& parts, std::uint64_t size) {
  if (parts.size() < 2 || parts.size() > sorelvian::kMaxRanges) __builtin_trap();
  std::vector<sorelvian::ByteRange> sorted = parts;
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (!inside(sorted[i], size)) __builtin_trap();
    if (i > 0 && sorted[i].first <= sorted[i - 1].last + 1) __builtin_trap();
  }
}

void check_range(const std::optional<std::string>& header) {
  for (std::uint64_t size : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1000}, UINT64_MAX}) {
    auto choice = sorelvian::choose_range(header, size);
    if (const auto* range = std::get_if<sorelvian::ByteRange>(&choice))
      if (!inside(*range, size)) __builtin_trap();
    if (const auto* parts = std::get_if<sorelvian::ByteRanges>(&choice)) check_parts(*parts, size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view head(reinterpret_cast<const char*>(data), size);
  auto request = sorelvian::parse_request_head(head);
  if (!request) {
    // The bytes as a bare target and a bare Range value, so that both are reached directly.
    check_path(head);
    check_range(std::string(head));
    return 0;
  }
  check_path(request->target);
  check_range(request->range);
  return 0;
}

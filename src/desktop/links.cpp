#include "desktop/links.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/desktop_launch.h"
#include "support/path_rules.h"

namespace sorelvian {
namespace {

constexpr std::array<std::string_view, 3> kAllowedSchemes = {"http", "https", "mailto"};

bool is_ascii_letter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The scheme of a URI as written before its first colon (RFC 3986: a letter, then letters,
// digits, "+", "-" or "."); none when the text does not begin with one. ASCII only, whatever
// the locale.
std::optional<std::string_view> uri_scheme(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view scheme = uri.substr(0, colon);
  if (!is_ascii_letter(scheme[0])) return std::nullopt;
  for (unsigned char c : scheme)
    if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
      return std::nullopt;
  return scheme;
}

bool is_allowed_scheme(std::string_view scheme) {
  std::string lower(scheme);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::find(kAllowedSchemes.begin(), kAllowedSchemes.end(), lower) != kAllowedSchemes.end();
}

// The path as the file manager should get it: absolute, without "." or ".." steps and without
// a trailing separator, so that its parent is the folder that holds it.
std::filesystem::path item_path(const std::string& path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  auto normal = absolute.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

}  // namespace

Result<void> open_url(const std::string& url) {
  auto scheme = uri_scheme(url);
  if (!scheme)
    return fail(
        "Không mở được liên kết: liên kết không có giao thức; chỉ mở được liên kết "
        "http:, https: và mailto:");
  if (!is_allowed_scheme(*scheme))
    return fail("Không mở được liên kết: giao thức \"" + std::string(*scheme) +
                ":\" không được phép; chỉ mở được liên kết http:, https: và mailto:");
  return launch_default_handler(url);
}

Result<void> show_in_folder(const std::string& path) {
  // A path with a NUL byte names nothing: the system would only see the part before it.
  struct stat metadata;
  if (!check_path_text(path) || ::stat(path.c_str(), &metadata) != 0)
    return fail("File không tồn tại");
  return show_item_in_file_manager(item_path(path));
}

}  // namespace sorelvian

/*
 * Parses and orders semantic version strings. parse_semver checks and drops the build part after
 * the first '+', takes pre-release identifiers after the first '-', then reads exactly three
 * dot-separated numbers. compare_semver orders by those numbers, then by pre-release identifiers
 * through compare_identifier.
 */
#include "updater/semver.h"

#include <algorithm>
#include <charconv>

namespace sorelvian {
namespace {

bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::optional<std::uint64_t> number(std::string_view text) {
  // Leading zeros are refused ("01"), but a lone "0" is read.
  if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for 64 bits fails here with result_out_of_range and is refused.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t end = text.find(separator, start);
    // Empty parts are kept, so "1..2" yields an empty middle part that the identifier check later
    // refuses.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

int compare_identifier(const std::string& a, const std::string& b) {
  bool a_number = is_digits(a);
  bool b_number = is_digits(b);
  // Numeric identifiers compare as numbers and come before alphanumeric ones.
  if (a_number && b_number) {
    // Numbers reach here without leading zeros, so a longer string is the larger number: "9" comes
    // before "10".
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
  }
  // "1" comes before "alpha"; two alphanumeric identifiers compare as bytes, so "Beta" comes
  // before "alpha".
  if (a_number != b_number) return a_number ? -1 : 1;
  return a.compare(b);
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    // A '+' with nothing after it gives one empty part and fails, as does "1.0.0+a..b".
    for (std::string_view part : split(text.substr(plus + 1), '.'))
      if (!is_identifier(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  SemVer version;
  std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (std::string_view part : split(text.substr(dash + 1), '.')) {
      // Numeric pre-release parts follow the same rule as the core numbers, so "1.0.0-01" is
      // refused.
      if (!is_identifier(part) || (is_digits(part) && !number(part))) return std::nullopt;
      version.prerelease.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]);
  auto minor = number(core[1]);
  auto patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A pre-release comes before its release.
  if (a.prerelease.empty() || b.prerelease.empty())
    return int(a.prerelease.empty()) - int(b.prerelease.empty());
  std::size_t common = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < common; ++i)
    if (int order = compare_identifier(a.prerelease[i], b.prerelease[i]); order != 0)
      return order < 0 ? -1 : 1;
  if (a.prerelease.size() == b.prerelease.size()) return 0;
  // With a common prefix equal, fewer identifiers come first: "alpha" before "alpha.1".
  return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

}  // namespace sorelvian

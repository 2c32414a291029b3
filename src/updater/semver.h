#pragma once

// Semantic versions (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]) and their precedence, by which the
// updater tells a newer version from an equal or older one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorelvian {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // The pre-release identifiers; build metadata has no part in precedence and is not kept.
  std::vector<std::string> prerelease;
};

// None when the text is not a semantic version (no "v" prefix, no leading zeros).
std::optional<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as a has lower, equal or higher precedence than b.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace sorelvian

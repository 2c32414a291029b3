#include "speech/setup/download_locations.h"

#include <algorithm>

namespace sorelvian {
namespace {

constexpr std::string_view kArchiveSuffix = ".zip";

// A voice id as the voice archives are named: letters, digits, "_" and "-", so that what
// follows the voice folder can neither leave it nor carry a query or another host.
bool is_voice_id(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

}  // namespace

bool is_download_location(const DownloadLocations& locations, std::string_view url) {
  if (url.empty()) return false;
  if (url == locations.python || url == locations.model || url == locations.text_nor) return true;
  if (locations.voices.empty() || !url.starts_with(locations.voices) ||
      !url.ends_with(kArchiveSuffix))
    return false;
  const std::string_view rest = url.substr(locations.voices.size());
  return rest.size() > kArchiveSuffix.size() &&
         is_voice_id(rest.substr(0, rest.size() - kArchiveSuffix.size()));
}

}  // namespace sorelvian

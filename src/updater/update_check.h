#pragma once

// The updater's check: the update manifest, fetched from the configured locations, and what it
// offers this platform when its version is newer than the running one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/http_client.h"
#include "support/result.h"

namespace sorelvian {

// The platform key of this build in the manifest's "platforms".
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

struct UpdateOffer {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  // The artefact and the text of its minisign signature file.
  std::string url;
  std::string signature;
};

// Reads a manifest text: an offer when its version is newer than current_version by semantic
// version order, none when it is equal or older (there is no going back), a failure when the
// manifest is not one or offers a newer version without an entry for the platform.
Result<std::optional<UpdateOffer>> read_update_manifest(std::string_view text,
                                                        const std::string& current_version,
                                                        std::string_view platform);

// Asks each location in turn until one answers with a manifest that can be read; the failure
// of the last when none does.
Result<std::optional<UpdateOffer>> check_for_update(const HttpClient& client,
                                                    const std::vector<std::string>& locations,
                                                    const std::string& current_version,
                                                    std::string_view platform);

}  // namespace sorelvian

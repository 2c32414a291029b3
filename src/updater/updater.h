#pragma once

// The updater's steps joined, without a window: the check, and the download, verification
// and install of what the check offered. Every step blocks; the plug-in runs them on the
// blocking pool.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/result.h"
#include "updater/update_check.h"
#include "updater/update_download.h"
#include "updater/update_install.h"

namespace sorelvian {

// An install folder's archive is the program and its resources; anything far larger is not.
inline constexpr std::uint64_t kDefaultMaxUpdateBytes = 512ull << 20;

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  // Base64 of the two-line minisign public key text.
  std::string pubkey;
  std::string current_version;
  std::string platform{kUpdatePlatform};
  std::uint64_t max_download_bytes = kDefaultMaxUpdateBytes;
};

Result<std::optional<UpdateOffer>> check_update(const HttpClient& client,
                                                const UpdaterSettings& settings);

// Downloads the offered artefact and verifies its signature against the settings' key, and
// that the version its trusted comment signs ("version:<semver>") is the offered one and newer
// than the running one; a download that does not verify is removed.
Result<DownloadedUpdate> download_verified_update(const HttpClient& client,
                                                  const UpdaterSettings& settings,
                                                  const UpdateOffer& offer,
                                                  const DownloadObserver& observer);

// Downloads, verifies and installs the offered artefact; nothing is installed unless it
// verifies.
Result<void> download_and_install_update(const HttpClient& client, const UpdaterSettings& settings,
                                         const UpdateOffer& offer, const InstallTarget& target,
                                         const DownloadObserver& observer);

}  // namespace sorelvian

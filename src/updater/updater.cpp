#include "updater/updater.h"

#include "updater/minisign.h"

namespace sorelvian {

Result<std::optional<UpdateOffer>> check_update(const HttpClient& client,
                                                const UpdaterSettings& settings) {
  return check_for_update(client, settings.endpoints, settings.current_version, settings.platform);
}

Result<DownloadedUpdate> download_verified_update(const HttpClient& client,
                                                  const UpdaterSettings& settings,
                                                  const UpdateOffer& offer,
                                                  const DownloadObserver& observer) {
  // Both are read before anything is fetched: an update that cannot verify is not downloaded.
  auto key = decode_configured_public_key(settings.pubkey);
  if (!key) return key.failure();
  auto signature = parse_minisign_signature(offer.signature);
  if (!signature) return signature.failure();
  auto download = download_update(client, offer.url, settings.max_download_bytes, observer);
  if (!download) return download.failure();
  if (auto verified = verify_minisign_file(*key, *signature, download->file); !verified)
    return verified.failure();
  return download;
}

Result<void> download_and_install_update(const HttpClient& client, const UpdaterSettings& settings,
                                         const UpdateOffer& offer, const InstallTarget& target,
                                         const DownloadObserver& observer) {
  auto download = download_verified_update(client, settings, offer, observer);
  if (!download) return download.failure();
  return install_update(download->file, target);
}

}  // namespace sorelvian

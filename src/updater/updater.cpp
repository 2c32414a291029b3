#include "updater/updater.h"

#include "updater/minisign.h"
#include "updater/semver.h"

namespace sorelvian {
namespace {

// The manifest is not signed, so the version it offers is only a claim: the version that
// counts is the one the release signed into its trusted comment. Without this, an old genuine
// artefact served under a newer version number would install.
Result<void> check_signed_version(const MinisignSignature& signature, const UpdateOffer& offer,
                                  const std::string& current_version) {
  auto signed_version = trusted_comment_field(signature.trusted_comment, "version");
  if (!signed_version) return fail("the update's signature names no version");
  if (*signed_version != offer.version)
    return fail("the update's signature is for version " + std::string(*signed_version) +
                ", not the offered " + offer.version);
  auto version = parse_semver(*signed_version);
  auto current = parse_semver(current_version);
  if (!version || !current || compare_semver(*version, *current) <= 0)
    return fail("the update's signed version " + std::string(*signed_version) +
                " is not newer than the running version " + current_version);
  return {};
}

}  // namespace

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
  if (auto version = check_signed_version(*signature, offer, settings.current_version); !version)
    return version.failure();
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

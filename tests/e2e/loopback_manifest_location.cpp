// The updater's manifest and key in the end-to-end tests' variant of the program: the manifest
// at SORELVIAN_TEST_UPDATE_MANIFEST (an address on 127.0.0.1 that the test serves) and the key
// in SORELVIAN_TEST_UPDATE_PUBKEY (base64 of the two-line minisign public key text, as the
// configuration holds it), made by the test. Without a manifest address the variant has no
// manifest location at all, so its checks fail quietly and never leave the machine; without a
// key it trusts the configuration's.
#include <cstdlib>

#include "updater/manifest_location.h"

namespace sorelvian {

UpdaterConfig manifest_location(const UpdaterConfig& configured) {
  UpdaterConfig loopback;
  if (const char* manifest = std::getenv("SORELVIAN_TEST_UPDATE_MANIFEST"))
    loopback.endpoints.push_back(manifest);
  const char* key = std::getenv("SORELVIAN_TEST_UPDATE_PUBKEY");
  loopback.pubkey = key ? key : configured.pubkey;
  return loopback;
}

}  // namespace sorelvian

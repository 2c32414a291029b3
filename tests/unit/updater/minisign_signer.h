#pragma once

// A minisign key pair made at test time with OpenSSL, and the signature files it makes, so
// that the updater's tests never depend on a key of the project.

#include <string>
#include <string_view>

#include "updater/minisign.h"

namespace sorelvian::testing {

class MinisignSigner {
 public:
  // A new key; a given key id lets a second key pose as the first.
  MinisignSigner();
  explicit MinisignSigner(const MinisignKeyId& key_id);

  const MinisignKeyId& key_id() const { return key_id_; }
  // The two-line public key text, and its base64 as the configuration holds it.
  std::string public_key_text() const;
  std::string configured_key() const;

  // The four-line signature file of data: prehashed ("ED") or legacy ("Ed"), with the key id
  // written into it (the signer's own unless another is given). The trusted comment names by
  // default the version the tests offer.
  std::string sign(
      std::string_view data, bool prehashed = true,
      const std::string& trusted_comment = "timestamp:1765000000\tfile:update.zip\tversion:1.3.1",
      const MinisignKeyId* written_key_id = nullptr) const;

 private:
  std::string raw_sign(std::string_view message) const;

  MinisignKeyId key_id_{};
  std::string seed_;
  std::string public_key_;
};

}  // namespace sorelvian::testing

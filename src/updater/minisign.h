#pragma once

// minisign signatures: Ed25519 over the file (the legacy "Ed" form) or over the file's
// BLAKE2b-512 digest (the prehashed "ED" form), with a trusted comment that a second, global
// signature binds to the first. Verified with OpenSSL.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace sorelvian {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The key's id as minisign prints it: 16 upper-case hexadecimal digits, last byte first.
std::string key_id_text(const MinisignKeyId& id);

// The public key from the two-line text of a minisign public key file.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// The public key as the configuration holds it: base64 of that two-line text.
Result<MinisignPublicKey> decode_configured_public_key(std::string_view base64_text);

// The four-line text of a minisign signature file.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// The value of the field name in a trusted comment of tab-separated "name:value" fields, as
// "version" in "timestamp:1765000000\tfile:update.zip\tversion:1.3.1"; none when no field has
// that name.
std::optional<std::string_view> trusted_comment_field(std::string_view comment,
                                                      std::string_view name);

// Verifies that key made signature over the file's contents and over its trusted comment.
// Fails with a text that says which part did not verify.
Result<void> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                  const std::filesystem::path& file);

}  // namespace sorelvian

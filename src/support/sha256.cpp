/*
 * Hexadecimal SHA-256 digests through OpenSSL's one-shot EVP_Digest, written out by lower_hex.
 */
#include "support/sha256.h"

#include <openssl/evp.h>

namespace sorelvian {

std::string lower_hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Two digits per byte, high half first: a 32-byte digest becomes 64 characters.
  for (unsigned char byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 0xf];
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  // EVP_MAX_MD_SIZE fits any EVP digest; length receives the size actually written.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return lower_hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace sorelvian

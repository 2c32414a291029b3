/*
 * Parses minisign key and signature files and checks a downloaded file against them with OpenSSL's
 * Ed25519. Each text is split into lines, and its base64 lines are decoded and held to exact sizes
 * before copy_bytes fills the fixed arrays. verify_minisign_file then compares key ids, builds the
 * signed message from the file (whole, or its BLAKE2b-512 digest), and verifies the first
 * signature and then the global one over that signature followed by the trusted comment.
 */
#include "updater/minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "support/base64.h"

namespace sorelvian {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// 64 KiB read size for streaming the update file.
constexpr std::size_t kChunk = 1 << 16;

// The text's lines, without their "\n" or "\r\n"; a last line break is no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Accepts files written with "\r\n" line ends; "a\r\nb\n" gives {"a", "b"}.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

template <std::size_t N>
void copy_bytes(std::string_view from, std::array<std::uint8_t, N>& to) {
  // Copies exactly N bytes with no size check of its own; each caller first checks the decoded
  // length, so from always holds at least N bytes.
  std::copy_n(reinterpret_cast<const std::uint8_t*>(from.data()), N, to.begin());
}

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

bool ed25519_verifies(const std::array<std::uint8_t, 32>& public_key,
                      const std::array<std::uint8_t, 64>& signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, KeyFree> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
  // Any failure to build the key or context counts as a signature that does not verify.
  if (!key || !context) return false;
  // Ed25519 takes no separate digest, hence the null digest and the one-shot EVP_DigestVerify
  // below.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// What the first signature covers: the file itself, or its BLAKE2b-512 digest.
Result<std::string> signed_message(const std::filesystem::path& file, bool prehashed) {
  // The legacy form keeps the whole file in memory as the message; the prehashed form streams it
  // through the digest chunk by chunk.
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("the update file cannot be read: " + file.string());
  std::string message;
  std::unique_ptr<EVP_MD_CTX, MdContextFree> digest(EVP_MD_CTX_new());
  if (prehashed && (!digest || EVP_DigestInit_ex(digest.get(), EVP_blake2b512(), nullptr) != 1))
    return fail("BLAKE2b-512 is not available");
  std::vector<char> buffer(kChunk);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read stops short, setting eof and fail; gcount still gives the bytes it did get, so
    // none are lost.
    std::size_t got = static_cast<std::size_t>(in.gcount());
    if (prehashed) {
      EVP_DigestUpdate(digest.get(), buffer.data(), got);
    } else {
      message.append(buffer.data(), got);
    }
  }
  // Only bad() marks a real read error; the fail bit from the final short read is expected.
  if (in.bad()) return fail("the update file cannot be read: " + file.string());
  if (!prehashed) return message;
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(digest.get(), value, &length);
  return std::string(reinterpret_cast<const char*>(value), length);
}

}  // namespace

std::string key_id_text(const MinisignKeyId& id) {
  std::string text;
  char digits[3];
  // Reversed order: id bytes 01 02 … 08 print as "0807060504030201".
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
    std::snprintf(digits, sizeof digits, "%02X", *byte);
    text += digits;
  }
  return text;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  auto lines = lines_of(text);
  // Exactly two lines, so a trailing line break is allowed but an extra line is not.
  if (lines.size() != 2 || lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix)
    return fail("the update key is not a minisign public key");
  auto bytes = base64_decode(lines[1]);
  // 42 bytes: the "Ed" algorithm tag, 8 bytes of key id and the 32-byte key.
  if (!bytes || bytes->size() != 42 || bytes->substr(0, 2) != "Ed")
    return fail("the update key is not a minisign Ed25519 public key");
  MinisignPublicKey key;
  copy_bytes(std::string_view(*bytes).substr(2, 8), key.key_id);
  copy_bytes(std::string_view(*bytes).substr(10), key.key);
  return key;
}

Result<MinisignPublicKey> decode_configured_public_key(std::string_view base64_text) {
  // The configured value is base64 of the whole key file, whose second line is base64 again.
  auto text = base64_decode(base64_text);
  if (!text) return fail("the update key is not base64");
  return parse_minisign_public_key(*text);
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() != 4 || lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix ||
      lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix)
    return fail("the update's signature is not a minisign signature");
  auto first = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // The first signature line decodes to 74 bytes (tag 2, key id 8, signature 64); the global one
  // is the bare 64-byte signature.
  if (!first || first->size() != 74 || !global || global->size() != 64)
    return fail("the update's signature is not a minisign signature");
  MinisignSignature signature;
  std::string_view algorithm = std::string_view(*first).substr(0, 2);
  // "ED" marks the prehashed form; any other tag besides "Ed" is refused.
  if (algorithm == "ED") {
    signature.prehashed = true;
  } else if (algorithm != "Ed") {
    return fail("the update's signature uses an unknown algorithm");
  }
  copy_bytes(std::string_view(*first).substr(2, 8), signature.key_id);
  copy_bytes(std::string_view(*first).substr(10), signature.signature);
  // Kept without its prefix; these are the bytes the global signature covers after the first
  // signature.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_bytes(std::string_view(*global), signature.global_signature);
  return signature;
}

std::optional<std::string_view> trusted_comment_field(std::string_view comment,
                                                      std::string_view name) {
  while (!comment.empty()) {
    const auto tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    // The name must be followed directly by ':', so "versions:2" does not match "version";
    // "version:" gives an empty value, and the first match wins.
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':')
      return field.substr(name.size() + 1);
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  return std::nullopt;
}

Result<void> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                  const std::filesystem::path& file) {
  // Checked before the file is read, so a key mismatch is reported as such rather than as a bad
  // signature.
  if (signature.key_id != key.key_id)
    return fail("the update was signed with another key (key id " + key_id_text(signature.key_id) +
                ", expected " + key_id_text(key.key_id) + ")");
  auto message = signed_message(file, signature.prehashed);
  if (!message) return message.failure();
  // Checking the contents first means a changed file is reported before any comment mismatch.
  if (!ed25519_verifies(key.key, signature.signature, *message))
    return fail("the update's signature does not match its contents");
  // The trusted comment is signed together with the first signature, so neither can be
  // swapped for another.
  std::string global(reinterpret_cast<const char*>(signature.signature.data()),
                     signature.signature.size());
  // Message for the global signature: the 64 signature bytes followed by the comment text.
  global += signature.trusted_comment;
  if (!ed25519_verifies(key.key, signature.global_signature, global))
    return fail("the update's trusted comment does not match its signature");
  return {};
}

}  // namespace sorelvian

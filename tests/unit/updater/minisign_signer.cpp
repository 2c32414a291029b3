/*
 * Makes an Ed25519 key pair with OpenSSL and writes public key and signature texts in minisign's
 * layout from it. The constructor keeps the raw 32-byte private seed and public key as strings,
 * and raw_sign rebuilds the private key from the seed for each message. sign signs the data, or
 * its BLAKE2b-512 digest when prehashed. It then signs that signature followed by the trusted
 * comment to get the global signature, and lays out the four lines with base64.
 */
#include "minisign_signer.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

#include "support/base64.h"

namespace sorelvian::testing {
namespace {

struct KeyFree {
  // Lets a Key free its EVP_PKEY when it goes out of scope.
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

std::string as_text(const std::uint8_t* bytes, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

// Fills the key id with random bytes, so two signers differ in id unless one is given.
MinisignKeyId random_key_id() {
  MinisignKeyId id;
  RAND_bytes(id.data(), static_cast<int>(id.size()));
  return id;
}

}  // namespace

MinisignSigner::MinisignSigner() : MinisignSigner(random_key_id()) {}

MinisignSigner::MinisignSigner(const MinisignKeyId& key_id) : key_id_(key_id) {
  EVP_PKEY* made = nullptr;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
  if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
      EVP_PKEY_keygen(context.get(), &made) != 1)
    throw std::runtime_error("cannot make an Ed25519 key");
  Key key(made);
  // Ed25519 seeds and public keys are 32 bytes. size tells OpenSSL how much room the buffer has
  // and is reused for the public key.
  std::size_t size = 32;
  seed_.resize(size);
  public_key_.resize(size);
  EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<unsigned char*>(seed_.data()), &size);
  EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(public_key_.data()),
                              &size);
}

std::string MinisignSigner::public_key_text() const {
  // The key line is base64 of "Ed", the key id bytes and the 32-byte public key.
  return "untrusted comment: minisign public key: " + key_id_text(key_id_) + "\n" +
         base64_encode("Ed" + as_text(key_id_.data(), key_id_.size()) + public_key_) + "\n";
}

std::string MinisignSigner::configured_key() const {
  // The configured form wraps the whole two-line text in one more layer of base64.
  return base64_encode(public_key_text());
}

std::string MinisignSigner::raw_sign(std::string_view message) const {
  Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                       reinterpret_cast<const unsigned char*>(seed_.data()), 32));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  // Ed25519 signs the message whole, so no digest is named in EVP_DigestSignInit, and the
  // signature is exactly 64 bytes.
  std::string signature(64, '\0');
  std::size_t size = signature.size();
  if (!key || !context ||
      EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
    throw std::runtime_error("cannot sign");
  return signature;
}

std::string MinisignSigner::sign(std::string_view data, bool prehashed,
                                 const std::string& trusted_comment,
                                 const MinisignKeyId* written_key_id) const {
  std::string message(data);
  if (prehashed) {
    unsigned char digest[64];
    unsigned int size = 0;
    // The prehashed form signs the 64-byte BLAKE2b-512 digest instead of the data, and its tag
    // below is "ED" rather than "Ed".
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_blake2b512(), nullptr);
    message = as_text(digest, size);
  }
  std::string signature = raw_sign(message);
  // written_key_id changes only the id written into the file, not the key that signs.
  const MinisignKeyId& id = written_key_id ? *written_key_id : key_id_;
  // The global signature covers the data signature followed directly by the trusted comment, which
  // ties the comment to this signature.
  std::string global = raw_sign(signature + trusted_comment);
  return "untrusted comment: signature from a test key\n" +
         base64_encode(std::string(prehashed ? "ED" : "Ed") + as_text(id.data(), id.size()) +
                       signature) +
         "\ntrusted comment: " + trusted_comment + "\n" + base64_encode(global) + "\n";
}

}  // namespace sorelvian::testing

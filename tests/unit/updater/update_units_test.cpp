// The updater's pieces that need no network: version order, the manifest, base64 and the
// minisign check.
#include <gtest/gtest.h>

#include "minisign_signer.h"
#include "support/base64.h"
#include "temp_home.h"
#include "updater/minisign.h"
#include "updater/semver.h"
#include "updater/update_check.h"

namespace sorelvian {
namespace {

using testing::MinisignSigner;
using testing::TempHome;
using testing::write_file;

TEST(SemVer, OrdersVersionsByPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // Number parts compare as numbers (1.10 is above 1.9), and a pre-release is below its release.
  // Numeric identifiers sort below alphanumeric ones, and fewer identifiers sort first when the
  // rest match. Build metadata is ignored. The largest 64-bit value still parses as a major
  // number.
  const Case cases[] = {
      {"1.3.1", "1.3.0", 1},
      {"1.3.0", "1.3.0", 0},
      {"1.2.9", "1.3.0", -1},
      {"1.10.0", "1.9.0", 1},
      {"2.0.0", "1.99.99", 1},
      {"1.3.0-beta", "1.3.0", -1},
      {"1.3.0-alpha.2", "1.3.0-alpha.10", -1},
      {"1.3.0-alpha", "1.3.0-alpha.1", -1},
      {"1.3.0-alpha.1", "1.3.0-alpha.beta", -1},
      {"1.3.0-beta", "1.3.0-rc.1", -1},
      {"1.3.0+build.7", "1.3.0", 0},
      {"18446744073709551615.0.0", "18446744073709551614.0.0", 1},
  };
  for (const auto& c : cases) {
    auto a = parse_semver(c.a);
    auto b = parse_semver(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    int order = compare_semver(*a, *b);
    // compare_semver may return any magnitude, so only its sign is checked. The reverse call
    // checks that swapping the arguments reverses the order.
    EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(compare_semver(*b, *a) > 0, c.order < 0) << c.b << " vs " << c.a;
  }
}

TEST(SemVer, RefusesWhatIsNoSemanticVersion) {
  // Refused: a v prefix, missing or extra parts, leading zeros, empty pre-release or build parts,
  // trailing space, and a major number one past the 64-bit maximum.
  for (const char* text : {"", "v1.3.1", "1.3", "1.3.0.1", "01.3.0", "1.03.0", "1.3.0-", "1.3.0-01",
                           "1.3.0-a..b", "1.3.0+", "1.3.0 ", "1.3.x", "18446744073709551616.0.0"})
    EXPECT_FALSE(parse_semver(text)) << text;
}

TEST(Base64, DecodesOnlyCanonicalPaddedText) {
  // The round trips cover every padding case (0 to 4 bytes) and bytes outside ASCII.
  for (std::string bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                            std::string("foob"), std::string("\0\xff\x10", 3)})
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
  // Refused: missing or extra padding, nonzero bits hidden in the padding (Zh==, Zm9=), inner
  // whitespace, data after padding and a trailing newline.
  for (const char* text :
       {"Zg", "Zg=", "Zh==", "Zm9=", "Zm 9v", "Zg==Zg==", "=Zg=", "Z===", "Zm9v\n"})
    EXPECT_FALSE(base64_decode(text)) << text;
}

// A manifest with fixed notes and date, with the version and the platforms object spliced in.
std::string manifest_text(const std::string& version, const std::string& platforms) {
  return R"({"version": ")" + version +
         R"(", "notes": "Sửa lỗi\nThêm giọng", "pub_date": "2026-12-16T12:00:00Z", "platforms": )" +
         platforms + "}";
}

// The entry holds base64 of "signature text", which the reader hands back decoded.
const std::string kLinuxEntry =
    R"({"linux-x86_64": {"url": "https://example.org/u.zip", "signature": ")" +
    base64_encode("signature text") + R"("}})";

TEST(UpdateManifest, OffersOnlyANewerVersionForThisPlatform) {
  // The outer result is the read and the inner value is the offer; both must be set for an update
  // to be offered.
  auto offer = read_update_manifest(manifest_text("1.3.1", kLinuxEntry), "1.3.0", kUpdatePlatform);
  ASSERT_TRUE(offer) << offer.error();
  ASSERT_TRUE(*offer);
  EXPECT_EQ((*offer)->version, "1.3.1");
  EXPECT_EQ((*offer)->notes, "Sửa lỗi\nThêm giọng");
  EXPECT_EQ((*offer)->date, "2026-12-16T12:00:00Z");
  EXPECT_EQ((*offer)->url, "https://example.org/u.zip");
  EXPECT_EQ((*offer)->signature, "signature text");

  // Equal or older is no update, whatever else the manifest holds: there is no going back.
  struct Older {
    const char* offered;
    const char* running;
  };
  // 1.3.0+rebuilt equals 1.3.0 because build metadata is ignored, and 1.3.1-rc.1 is below 1.3.1.
  // With no newer version, the empty platforms object is never looked at.
  for (auto [offered, running] : {Older{"1.3.0", "1.3.0"}, Older{"1.2.9", "1.3.0"},
                                  Older{"1.3.0+rebuilt", "1.3.0"}, Older{"1.3.1-rc.1", "1.3.1"}}) {
    auto none = read_update_manifest(manifest_text(offered, "{}"), running, kUpdatePlatform);
    ASSERT_TRUE(none) << offered << ": " << none.error();
    EXPECT_FALSE(*none) << offered;
  }
}

TEST(UpdateManifest, RefusesWhatCannotBeRead) {
  struct Case {
    std::string text;
    const char* error;
  };
  // Once a newer version is offered, a missing build for this platform is an error, not the
  // absence of an update.
  const Case cases[] = {
      {"not json", "the update manifest is not a JSON object"},
      {R"({"notes": "x"})", "the update manifest has no text `version`"},
      {manifest_text("v1.3.1", kLinuxEntry),
       "the update manifest's version is not a semantic version: v1.3.1"},
      {manifest_text("1.3.1", R"({"windows-x86_64": {}})"),
       "the update manifest offers version 1.3.1 without a build for linux-x86_64"},
      {manifest_text("1.3.1", R"({"linux-x86_64": {"url": "https://example.org/u.zip"}})"),
       "the update manifest has no text `signature` for linux-x86_64"},
      {manifest_text("1.3.1", R"({"linux-x86_64": {"url": "u", "signature": "#"}})"),
       "the update manifest's signature is not base64 for linux-x86_64"},
  };
  for (const auto& c : cases) {
    auto read = read_update_manifest(c.text, "1.3.0", kUpdatePlatform);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.error);
  }
}

TEST(MinisignKeys, ReadTheConfiguredFormAndTheKeyFileText) {
  MinisignSigner signer;
  // configured_key is base64 of the public key text, so decoding it must give the same key id and
  // key as parsing that text.
  auto configured = decode_configured_public_key(signer.configured_key());
  ASSERT_TRUE(configured) << configured.error();
  EXPECT_EQ(configured->key_id, signer.key_id());
  auto from_file = parse_minisign_public_key(signer.public_key_text());
  ASSERT_TRUE(from_file);
  EXPECT_EQ(from_file->key, configured->key);

  EXPECT_FALSE(decode_configured_public_key("not base64"));
  // A key file whose key line is far too short is refused.
  EXPECT_FALSE(parse_minisign_public_key("untrusted comment: x\nRWQ=\n"));
}

TEST(MinisignKeys, TheProjectKeyIsAMinisignKey) {
  // The configured key must stay readable, or no release could ever be installed.
  auto config_key =
      R"(dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDRENjMyODY5MjAxQjdDMjMKUldRamZCc2dhU2hqVGVDODNuOENIZXkyYXQ0Mk9ucXAxb2dyOUgvMHBlWGhmb2dpVi90N1JQKzAK)";
  auto key = decode_configured_public_key(config_key);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key_id_text(key->key_id), "4D632869201B7C23");
}

TEST(MinisignVerification, AcceptsOnlyTheKeysSignatureOverTheFileAndItsComment) {
  TempHome home;
  MinisignSigner signer;
  // impostor uses the signer's key id with a different key, so only the signature check can tell
  // them apart.
  MinisignSigner impostor(signer.key_id());
  // key_id_text writes the id bytes last first, so {1, ..., 8} appears as 0807060504030201 in the
  // error.
  const MinisignKeyId other_id{1, 2, 3, 4, 5, 6, 7, 8};
  const std::string data = "PK\3\4 the artefact's bytes";
  auto file = home.root() / "update.zip";
  write_file(file, data);
  std::string flipped = data;
  // Flipping the low bit of byte 5 changes the content but keeps the length.
  flipped[5] ^= 1;

  auto flip_comment = [](std::string text) {
    // Flips one bit of the first character after "timestamp:", so the comment still parses but no
    // longer matches the global signature.
    text[text.find("timestamp:") + 10] ^= 1;
    return text;
  };
  struct Case {
    const char* name;
    std::string signature;
    const char* error;  // none: verifies
  };
  const Case cases[] = {
      {"prehashed", signer.sign(data, true), nullptr},
      {"legacy", signer.sign(data, false), nullptr},
      {"another key with the same id", impostor.sign(data), "does not match its contents"},
      {"a wrong key id", signer.sign(data, true, "t", &other_id),
       "the update was signed with another key (key id 0807060504030201, expected "},
      {"a flipped byte in the file", signer.sign(flipped), "does not match its contents"},
      {"a flipped byte in the trusted comment", flip_comment(signer.sign(data)),
       "the update's trusted comment does not match its signature"},
      {"legacy, flipped byte", signer.sign(flipped, false), "does not match its contents"},
  };
  auto key = decode_configured_public_key(signer.configured_key());
  ASSERT_TRUE(key);
  for (const auto& c : cases) {
    auto signature = parse_minisign_signature(c.signature);
    ASSERT_TRUE(signature) << c.name << ": " << signature.error();
    auto verified = verify_minisign_file(*key, *signature, file);
    if (!c.error) {
      EXPECT_TRUE(verified) << c.name << ": " << verified.error();
    } else {
      ASSERT_FALSE(verified) << c.name;
      // Errors are matched as substrings, because the full texts carry ids and paths that are not
      // fixed here.
      EXPECT_NE(verified.error().find(c.error), std::string::npos)
          << c.name << ": " << verified.error();
    }
  }
}

TEST(MinisignVerification, RefusesSignatureFilesOfAnotherShape) {
  MinisignSigner signer;
  std::string good = signer.sign("data");
  // The signature line with another algorithm name than "ED" or "Ed".
  std::size_t start = good.find('\n') + 1;
  std::size_t end = good.find('\n', start);
  // Byte 1 of the decoded line is the second letter of the algorithm tag; setting it to 'X' leaves
  // the rest of the file valid.
  std::string bytes = *base64_decode(good.substr(start, end - start));
  bytes[1] = 'X';
  std::string unknown_algorithm = good.substr(0, start) + base64_encode(bytes) + good.substr(end);
  // Refused: empty text, a file cut before its trusted comment, an extra line in front, and the
  // unknown algorithm. The untouched file must still parse.
  for (const std::string& text : {std::string(), good.substr(0, good.rfind("trusted comment")),
                                  "x\n" + good, unknown_algorithm})
    EXPECT_FALSE(parse_minisign_signature(text)) << text;
  EXPECT_TRUE(parse_minisign_signature(good));
}

}  // namespace
}  // namespace sorelvian

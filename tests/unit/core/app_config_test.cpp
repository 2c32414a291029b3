/*
 * Checks the application configuration that build_generated_config produces, and that
 * parse_app_config rejects malformed input. Each test fetches a fresh configuration through
 * built(). It then compares the identity, the single window, the security policy, the grant, the
 * updater settings and the packed page files against fixed values. base64_decode uses OpenSSL's
 * EVP_DecodeBlock so the updater test can look inside both base64 layers of the public key.
 */
#include "lib/generated_config.h"

#include <openssl/evp.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace sorelvian {
namespace {

// EVP_DecodeBlock writes at most three bytes for every four input characters, so a buffer as long
// as the input always fits the output. A negative size means malformed input, and the function
// then returns an empty string. The '=' padding is counted as zero bytes, so "QQ==" gives three
// bytes and the trimming below leaves one.
std::string base64_decode(const std::string& text) {
  std::string out(text.size(), '\0');
  int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                             reinterpret_cast<const unsigned char*>(text.data()),
                             static_cast<int>(text.size()));
  if (size < 0) return {};
  out.resize(static_cast<std::size_t>(size));
  while (!out.empty() && out.back() == '\0') out.pop_back();  // the padding's bytes
  return out;
}

AppConfig built() {
  auto config = build_generated_config();
  EXPECT_TRUE(config) << config.error();
  return *config;
}

TEST(AppConfig, NamesTheApplication) {
  AppConfig config = built();
  EXPECT_EQ(config.product_name, "Sorelvian");
  EXPECT_EQ(config.version, "1.3.0");
  EXPECT_EQ(config.identifier, kAppIdentifier);
  EXPECT_EQ(config.description, "queLTO Desktop \u2014 Vietnamese TTS");
}

TEST(AppConfig, DeclaresTheOneHiddenUndecoratedMainWindow) {
  AppConfig config = built();
  // ASSERT ends the test when the count is wrong, so front() below is never called on an empty
  // list.
  ASSERT_EQ(config.windows.size(), 1u);
  const WindowConfig& main = config.windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Sorelvian");
  EXPECT_EQ(main.width, 1200u);
  EXPECT_EQ(main.height, 800u);
  EXPECT_EQ(main.min_width, 1024u);
  EXPECT_EQ(main.min_height, 700u);
  EXPECT_TRUE(main.center);
  EXPECT_FALSE(main.visible);
  EXPECT_FALSE(main.decorations);
  EXPECT_TRUE(main.resizable);
  EXPECT_TRUE(main.closable);
  EXPECT_TRUE(main.focus);
  EXPECT_FALSE(main.fullscreen || main.maximized || main.always_on_top || main.skip_taskbar ||
               main.devtools);
}

TEST(AppConfig, HoldsThePolicyScopeGrantAndUpdater) {
  AppConfig config = built();
  // The policy is stored as one string per directive, and {asset-host} stays unexpanded in the
  // configuration.
  EXPECT_EQ(config.security.csp,
            (std::vector<std::string>{
                "default-src 'self'",
                "style-src 'self' 'unsafe-inline'",
                "media-src 'self' asset: http://{asset-host} https://{asset-host}",
                "img-src 'self' asset: http://{asset-host} https://{asset-host}",
                "connect-src 'self' asset: http://{asset-host} https://{asset-host}",
            }));
  EXPECT_EQ(config.security.asset_scope,
            (std::vector<std::string>{"$TEMP/**", "$APPDATA/**", "$APPCONFIG/**", "$HOME/**"}));
  EXPECT_EQ(config.grant.windows, std::vector<std::string>{"main"});
  EXPECT_EQ(config.grant.origins, std::vector<std::string>{"page"});

  ASSERT_EQ(config.updater.endpoints.size(), 1u);
  const std::string& endpoint = config.updater.endpoints.front();
  // Only the scheme and the last path segment are fixed; the host and the rest of the path are not
  // checked.
  EXPECT_EQ(endpoint.substr(0, 8), "https://");
  EXPECT_EQ(endpoint.substr(endpoint.rfind('/')), "/update.json");

  // A minisign public key: its comment line, then "Ed", the key id and the 32-byte key.
  ASSERT_EQ(config.updater.pubkey.size(), 152u);
  // The outer layer holds the key file's text; 152 base64 characters decode to at most 114 bytes.
  std::string key_text = base64_decode(config.updater.pubkey);
  ASSERT_EQ(key_text.substr(0, 39), "untrusted comment: minisign public key:");
  // Skipping past the first newline drops the comment line. The newline that ends the key line is
  // then checked and removed, so only base64 reaches the second decode.
  std::string key_line = key_text.substr(key_text.find('\n') + 1);
  ASSERT_EQ(key_line.back(), '\n');
  key_line.pop_back();
  std::string key = base64_decode(key_line);
  // Two algorithm bytes, an eight-byte key id and 32 key bytes make 42.
  EXPECT_EQ(key.size(), 42u);
  EXPECT_EQ(key.substr(0, 2), "Ed");
}

TEST(AppConfig, CarriesThePackedPage) {
  AppConfig config = built();
  auto has = [&](auto match) {
    return std::any_of(config.page_files.begin(), config.page_files.end(), match);
  };
  // The part between prefix and suffix is never compared, so any path with both ends matches.
  auto named = [](std::string_view prefix, std::string_view suffix) {
    return [=](const PageFile& file) {
      return file.path.substr(0, prefix.size()) == prefix && file.path.size() > suffix.size() &&
             file.path.substr(file.path.size() - suffix.size()) == suffix;
    };
  };
  EXPECT_TRUE(has([](const PageFile& file) { return file.path == "/index.html"; }));
  EXPECT_TRUE(has(named("/assets/index-", ".js")));
  EXPECT_TRUE(has(named("/assets/index-", ".css")));
  EXPECT_TRUE(has(named("/assets/tts-", ".js")));
  EXPECT_TRUE(has(named("/assets/updater-", ".js")));
  EXPECT_TRUE(has(named("/assets/process-", ".js")));
  EXPECT_TRUE(has(named("/assets/sorelvian-icon-", ".ico")));
  // The fonts travel with the page, so Vietnamese renders without the system's fonts.
  EXPECT_TRUE(has(named("/assets/inter-vietnamese-", ".woff2")));
  EXPECT_TRUE(has(named("/assets/fira-code-latin-", ".woff2")));
}

TEST(AppConfig, AConfigurationThatLacksAKeyFailsToBuild) {
  // Only identity.productName is present, so the other required keys are missing and the parse
  // fails with the generic message.
  auto config = parse_app_config(R"({"identity": {"productName": "Sorelvian"}})");
  ASSERT_FALSE(config);
  EXPECT_NE(config.error().find("invalid application configuration"), std::string::npos);
  EXPECT_FALSE(parse_app_config("not json"));
}

}  // namespace
}  // namespace sorelvian

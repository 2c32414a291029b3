/*
 * Checks PageSource, which answers page paths from the packed page files of the generated config,
 * and build_content_policy, which joins policy directives into one header value. The document must
 * come back with a style nonce that differs on each answer, its placeholder replaced, and the
 * asset host filled into the Content-Security-Policy. The document's script and style sheet must
 * be in the file table with their types, and missing or damaged files get 404 or 500.
 */
#include "shell/assets/page_source.h"

#include <regex>

#include <gtest/gtest.h>

#include "lib/generated_config.h"
#include "shell/assets/content_policy.h"

namespace sorelvian {
namespace {

// Directives with {asset-host} standing for the host that PageSource is given. They serve here
// only for the damaged-file case.
const std::vector<std::string> kDirectives = {
    "default-src 'self'",
    "style-src 'self' 'unsafe-inline'",
    "media-src 'self' asset: http://{asset-host} https://{asset-host}",
    "img-src 'self' asset: http://{asset-host} https://{asset-host}",
    "connect-src 'self' asset: http://{asset-host} https://{asset-host}",
};

// Builds the page from the generated config with a fixed asset host. A failing build is reported
// together with its error.
PageSource packed_page() {
  auto config = build_generated_config();
  EXPECT_TRUE(config) << config.error();
  return PageSource(config->page_files, config->security.csp, "127.0.0.1:4567");
}

TEST(PageSource, ServesTheDocumentWithAFreshStyleNonceAndThePolicy) {
  PageSource page = packed_page();
  PageAnswer first = page.answer("/index.html");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(first.content_security_policy,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; "
            "media-src 'self' asset: http://127.0.0.1:4567 https://127.0.0.1:4567; "
            "img-src 'self' asset: http://127.0.0.1:4567 https://127.0.0.1:4567; "
            "connect-src 'self' asset: http://127.0.0.1:4567 https://127.0.0.1:4567");

  std::smatch nonce;
  // The nonce is 24 characters from the base64 alphabet, placed inside the style tag.
  ASSERT_TRUE(
      std::regex_search(first.body, nonce, std::regex("<style nonce=\"([A-Za-z0-9+/=]{24})\">")))
      << first.body;
  EXPECT_EQ(first.body.find(kStyleNoncePlaceholder), std::string::npos);
  PageAnswer second = page.answer("/");
  EXPECT_EQ(second.status, 200);
  // A second answer, this time for /, must carry a nonce different from the first one's.
  EXPECT_EQ(second.body.find(nonce[1].str()), std::string::npos) << "the nonce was used again";
}

TEST(PageSource, TheDocumentIsTheFrameThePageDrawsInto) {
  std::string document = packed_page().answer("/index.html").body;
  for (const char* part :
       {"<html lang=\"vi\">", "<meta charset=\"UTF-8\"",
        "content=\"width=device-width, initial-scale=1.0\"", "<title>queLTO Desktop</title>",
        "background-color:#0e0f11", "margin:0", "padding:0", "<div id=\"root\"></div>"})
    EXPECT_NE(document.find(part), std::string::npos) << part;

  // The document's script and style sheet are in the table, served with their types.
  PageSource page = packed_page();
  std::smatch script;
  ASSERT_TRUE(std::regex_search(
      document, script,
      std::regex("<script type=\"module\" crossorigin src=\"(/assets/index-[^\"]+\\.js)\"")));
  EXPECT_EQ(page.answer(script[1].str()).content_type, "text/javascript; charset=utf-8");
  std::smatch sheet;
  ASSERT_TRUE(
      std::regex_search(document, sheet, std::regex("href=\"(/assets/index-[^\"]+\\.css)\"")));
  PageAnswer style = page.answer(sheet[1].str());
  EXPECT_EQ(style.content_type, "text/css; charset=utf-8");
  EXPECT_NE(style.body.find("--background:#0e0f11"), std::string::npos);
  // Only the document carries the policy; other files answer with none.
  EXPECT_TRUE(style.content_security_policy.empty());
}

TEST(PageSource, AnswersMissingAndDamagedFiles) {
  EXPECT_EQ(packed_page().answer("/assets/nothing.js").status, 404);

  const std::uint8_t garbage[] = {1, 2, 3, 4};
  // A table entry whose stored bytes cannot be unpacked makes the document answer 500.
  const PageFile damaged[] = {{"/index.html", garbage, 100}};
  EXPECT_EQ(PageSource(damaged, kDirectives, "h").answer("/index.html").status, 500);
}

// build_content_policy joins directives with "; " and appends 'nonce-N' only to a style-src that
// lacks 'unsafe-inline'. A style-src-elem directive is left as it is.
TEST(ContentPolicy, PutsTheStyleNonceOnlyWhereInlineStylesAreNotAllowedAnyway) {
  // With 'unsafe-inline' a nonce would switch inline styles off: it stays out.
  EXPECT_EQ(build_content_policy({"style-src 'self' 'unsafe-inline'"}, "h", "N"),
            "style-src 'self' 'unsafe-inline'");
  EXPECT_EQ(build_content_policy({"default-src 'self'", "style-src 'self'"}, "h", "N"),
            "default-src 'self'; style-src 'self' 'nonce-N'");
  EXPECT_EQ(build_content_policy({"style-src-elem 'self'"}, "h", "N"), "style-src-elem 'self'");
}

}  // namespace
}  // namespace sorelvian

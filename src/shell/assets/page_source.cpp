/*
 * Answers the web view's requests for the page's own files. It looks the path up in the packed
 * table, Brotli-decompresses the entry to the size recorded with it, and picks a content type from
 * the extension. For an HTML document it draws a fresh nonce, writes it over every style
 * placeholder in the body, and builds the content security policy around that same nonce, so the
 * document and its policy agree on each load.
 */
#include "shell/assets/page_source.h"

#include <brotli/decode.h>

#include <algorithm>
#include <optional>

#include "shell/assets/content_policy.h"
#include "support/secure_random.h"

namespace sorelvian {
namespace {

// Decompresses into a buffer of exactly the recorded size; data that fails to decode, or decodes
// to any other length, counts as damaged and gives no body.
std::optional<std::string> decompress(const PageFile& file) {
  std::string out(file.size, '\0');
  std::size_t out_size = out.size();
  auto result = BrotliDecoderDecompress(file.brotli.size(), file.brotli.data(), &out_size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != file.size) return std::nullopt;
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Checks suffixes in table order; a path with no listed extension, or none at all, is served as
// generic bytes.
std::string content_type_for(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".ico", "image/x-icon"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json"},
      {".woff2", "font/woff2"}};
  for (const auto& [extension, type] : kTypes)
    if (ends_with(path, extension)) return std::string(type);
  return "application/octet-stream";
}

// Error answers carry no content security policy.
PageAnswer plain(int status, std::string text) {
  return {status, "text/plain; charset=utf-8", std::move(text), {}};
}

}  // namespace

PageSource::PageSource(std::span<const PageFile> files, std::vector<std::string> policy_directives,
                       std::string asset_host)
    : files_(files),
      policy_directives_(std::move(policy_directives)),
      asset_host_(std::move(asset_host)) {}

PageAnswer PageSource::answer(std::string_view path) const {
  // An empty path and "/" both mean the document, so the root URL also gets the nonce and the
  // policy.
  if (path.empty() || path == "/") path = "/index.html";
  auto found = std::find_if(files_.begin(), files_.end(),
                            [&](const PageFile& file) { return file.path == path; });
  // Paths must match the table exactly, leading slash included.
  if (found == files_.end()) return plain(404, "Not Found");
  auto body = decompress(*found);
  if (!body) return plain(500, "the packed page file " + std::string(path) + " is damaged");

  PageAnswer answer{200, content_type_for(path), std::move(*body), {}};
  if (ends_with(path, ".html")) {
    std::string nonce = random_base64(16);
    // Each search resumes just past the inserted nonce, so replaced text is never scanned again.
    for (std::size_t at = answer.body.find(kStyleNoncePlaceholder); at != std::string::npos;
         at = answer.body.find(kStyleNoncePlaceholder, at + nonce.size()))
      answer.body.replace(at, kStyleNoncePlaceholder.size(), nonce);
    // The policy gets the same nonce that was just written into the body.
    answer.content_security_policy = build_content_policy(policy_directives_, asset_host_, nonce);
  }
  return answer;
}

}  // namespace sorelvian

#include "support/url.h"

#include <curl/curl.h>

#include <memory>

namespace sorelvian {
namespace {

struct UrlCloser {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlCloser>;

// Any scheme is read, known to this libcurl or not, so that the caller sees what was asked
// for instead of a parse failure.
UrlHandle parsed(const std::string& url) {
  UrlHandle handle(curl_url());
  if (!handle ||
      curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return nullptr;
  return handle;
}

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

}  // namespace

std::optional<UrlParts> url_parts(const std::string& url) {
  UrlHandle handle = parsed(url);
  if (!handle) return std::nullopt;
  // libcurl hands the scheme back in lower case, as it compares schemes itself.
  auto scheme = part(handle.get(), CURLUPART_SCHEME);
  if (!scheme) return std::nullopt;
  return UrlParts{std::move(*scheme), part(handle.get(), CURLUPART_HOST).value_or("")};
}

std::optional<std::string> resolve_url(const std::string& base, const std::string& reference) {
  UrlHandle handle = parsed(base);
  // The flags libcurl uses itself when it follows a Location.
  if (!handle ||
      curl_url_set(handle.get(), CURLUPART_URL, reference.c_str(),
                   CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  return part(handle.get(), CURLUPART_URL);
}

}  // namespace sorelvian

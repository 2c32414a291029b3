/*
 * Decides from libcurl's own reading of an address whether the updater may fetch it. for_url
 * checks the starting address once; request() adds a redirect callback that applies the same test
 * to each target and records a refusal in a slot shared with the FetchRule, which refusal() reads
 * after the exchange.
 */
#include "updater/fetch_rule.h"

#include "support/url.h"

namespace sorelvian {
namespace {

constexpr const char* kRule = " must come over https (plain http only from 127.0.0.1): ";

enum class Kind { https, loopback_http, refused };

// The host is compared as text, so only the dotted form libcurl produces matches; a URL without a
// host yields an empty host, which never matches.
Kind kind_of(const std::string& url) {
  auto parts = url_parts(url);
  if (!parts) return Kind::refused;
  if (parts->scheme == "https") return Kind::https;
  if (parts->scheme == "http" && parts->host == "127.0.0.1") return Kind::loopback_http;
  return Kind::refused;
}

}  // namespace

FetchRule::FetchRule(std::string url, std::string what, bool loopback_http)
    : url_(std::move(url)),
      what_(std::move(what)),
      loopback_http_(loopback_http),
      refused_(std::make_shared<std::optional<std::string>>()) {}

Result<FetchRule> FetchRule::for_url(const std::string& url, const std::string& what) {
  Kind kind = kind_of(url);
  if (kind == Kind::refused) return fail(what + kRule + url);
  return FetchRule(url, what, kind == Kind::loopback_http);
}

HttpRequest FetchRule::request() const {
  HttpRequest request;
  request.url = url_;
  // libcurl itself is held to the schemes too, so no redirection slips past the check below.
  request.protocols = request.redirect_protocols = loopback_http_ ? "http,https" : "https";
  // Captures by value and holds the refusal slot through the shared pointer, so the callback stays
  // usable after this FetchRule ends; with loopback false only https targets pass.
  request.on_redirect = [loopback = loopback_http_, what = what_,
                         refused = refused_](const std::string& target) {
    Kind kind = kind_of(target);
    if (kind == Kind::https || (kind == Kind::loopback_http && loopback)) return true;
    *refused = what + " was redirected to " + target +
               ", which is not allowed (https, or plain http only from 127.0.0.1)";
    return false;
  };
  return request;
}

std::optional<std::string> FetchRule::refusal() const {
  return *refused_;
}

}  // namespace sorelvian

#pragma once

// Reading URLs the way libcurl reads them, so that a check made on an address is a check on
// the address that the HTTP client will actually request.

#include <optional>
#include <string>

namespace sorelvian {

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // as libcurl normalises it (an IPv4 address in dotted form); may be empty
};

// The scheme and host of an absolute URL; none when it has no scheme or cannot be read.
std::optional<UrlParts> url_parts(const std::string& url);

// The absolute address that a reference (a redirection's Location) leads to from base,
// resolved as libcurl resolves the redirections it follows; none when either cannot be read.
std::optional<std::string> resolve_url(const std::string& base, const std::string& reference);

}  // namespace sorelvian

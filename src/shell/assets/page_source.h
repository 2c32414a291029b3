#pragma once

// The page's files as the web view asks for them on the page's own scheme: decompressed from
// the packed table, with the document's style nonce made anew at every load and the content
// security policy that goes with it.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_config.h"

namespace sorelvian {

// The text in the page's document that stands for the style nonce.
inline constexpr std::string_view kStyleNoncePlaceholder = "__SHELL_STYLE_NONCE__";

struct PageAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
  // Empty for everything but documents.
  std::string content_security_policy;
};

class PageSource {
 public:
  PageSource(std::span<const PageFile> files, std::vector<std::string> policy_directives,
             std::string asset_host);

  // The answer for a path of the page's origin ("/index.html"; "/" is the document).
  PageAnswer answer(std::string_view path) const;

 private:
  std::span<const PageFile> files_;
  std::vector<std::string> policy_directives_;
  std::string asset_host_;
};

}  // namespace sorelvian

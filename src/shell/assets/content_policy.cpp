#include "shell/assets/content_policy.h"

namespace sorelvian {
namespace {

std::string fill_placeholder(std::string directive, std::string_view asset_host) {
  for (std::size_t at = directive.find(kAssetHostPlaceholder); at != std::string::npos;
       at = directive.find(kAssetHostPlaceholder, at + asset_host.size()))
    directive.replace(at, kAssetHostPlaceholder.size(), asset_host);
  return directive;
}

bool starts_with_name(std::string_view directive, std::string_view name) {
  return directive.substr(0, name.size()) == name &&
         (directive.size() == name.size() || directive[name.size()] == ' ');
}

}  // namespace

std::string build_content_policy(const std::vector<std::string>& directives,
                                 std::string_view asset_host, std::string_view style_nonce) {
  std::string policy;
  for (const auto& configured : directives) {
    std::string directive = fill_placeholder(configured, asset_host);
    // A nonce or hash in a directive switches its 'unsafe-inline' off, and with it every inline
    // style the page's components set. Where inline styles are allowed anyway the nonce is
    // left out of the policy; the document still carries it.
    if (starts_with_name(directive, "style-src") &&
        directive.find("'unsafe-inline'") == std::string::npos)
      directive += " 'nonce-" + std::string(style_nonce) + "'";
    if (!policy.empty()) policy += "; ";
    policy += directive;
  }
  return policy;
}

}  // namespace sorelvian

#pragma once

// The content security policy the page's document is served under: the configured directives
// in their order, with the asset server's host filled in and the nonce of the document's own
// inline style.

#include <string>
#include <string_view>
#include <vector>

namespace sorelvian {

// The placeholder in a directive for the asset server's "127.0.0.1:PORT".
inline constexpr std::string_view kAssetHostPlaceholder = "{asset-host}";

std::string build_content_policy(const std::vector<std::string>& directives,
                                 std::string_view asset_host, std::string_view style_nonce);

}  // namespace sorelvian

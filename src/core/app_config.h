#pragma once

// The application configuration built into the program: identity, the window, the page's
// security policy, the files the page may load, the shell operations granted to the page,
// the updater's settings and the packed page itself. The data lives in config/app.json and
// web/; the build turns both into generated sources, which lib/generated_config.h reads.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace sorelvian {

struct WindowConfig {
  std::string label;
  // The page's document, relative to the page's origin.
  std::string url = "index.html";
  std::string title;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t min_width = 0;
  std::uint32_t min_height = 0;
  bool visible = false;
  bool decorations = false;
  bool resizable = true;
  bool center = true;
  bool closable = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool devtools = false;
};

struct SecurityConfig {
  // The content security policy's directives, in order. "{asset-host}" stands for the asset
  // server's host and port, known only once it listens.
  std::vector<std::string> csp;
  // Folders the page may load files from, at any depth: "$TEMP/**", "$APPDATA/**",
  // "$APPCONFIG/**", "$HOME/**".
  std::vector<std::string> asset_scope;
};

struct GrantConfig {
  // The windows and origins the grant is bound to; "page" is the page's own origin.
  std::vector<std::string> windows;
  std::vector<std::string> origins;
  // Permissions: "core:default" or "<plugin>:<operation>".
  std::vector<std::string> allow;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  // Base64 of the two-line minisign public key text.
  std::string pubkey;
};

// One file of the packed page: its path as the web view asks for it, brotli-compressed.
struct PageFile {
  std::string_view path;
  std::span<const std::uint8_t> brotli;
  std::size_t size = 0;  // bytes once decompressed
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  GrantConfig grant;
  UpdaterConfig updater;
  std::span<const PageFile> page_files;
};

// The identifier that names the application's data folders; known before the configuration
// is built, since start-up needs the folders first.
inline constexpr const char* kAppIdentifier = "com.sorelvian.desktop";

// Reads a configuration text of the config/app.json layout.
Result<AppConfig> parse_app_config(std::string_view json_text);

}  // namespace sorelvian

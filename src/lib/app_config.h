#pragma once

// The application configuration built into the program: identity and windows.

#include <cstdint>
#include <string>
#include <vector>

#include "support/result.h"

namespace sorelvian {

struct WindowConfig {
  std::string label;
  std::string title;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t min_width = 0;
  std::uint32_t min_height = 0;
  bool visible = false;
  bool decorations = false;
  bool resizable = true;
  bool center = true;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
};

// The identifier that names the application's data folders.
inline constexpr const char* kAppIdentifier = "com.sorelvian.desktop";

// Builds the generated configuration; runs on a thread of its own during start-up.
Result<AppConfig> build_generated_config();

}  // namespace sorelvian

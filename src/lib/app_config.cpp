/*
 * Fills in the built-in configuration: the product name, the version, the shared kAppIdentifier
 * and a single window. Nothing here can fail, so the Result always holds the value.
 */
#include "lib/app_config.h"

namespace sorelvian {

Result<AppConfig> build_generated_config() {
  AppConfig config;
  config.product_name = "Sorelvian";
  config.version = "1.3.0";
  config.identifier = kAppIdentifier;
  // The window starts at 1200 by 800 and can be resized down to 1024 by 700. It is centred, and it
  // is created hidden and without the system frame.
  config.windows.push_back(WindowConfig{.label = "main",
                                        .title = "Sorelvian",
                                        .width = 1200,
                                        .height = 800,
                                        .min_width = 1024,
                                        .min_height = 700,
                                        .visible = false,
                                        .decorations = false,
                                        .resizable = true,
                                        .center = true});
  return config;
}

}  // namespace sorelvian

/*
 * Parses the embedded app configuration, then attaches the packed page files unless parsing
 * failed.
 */
#include "lib/generated_config.h"

namespace sorelvian {

Result<AppConfig> build_generated_config() {
  auto config = parse_app_config(embedded_app_config_json());
  if (!config) return config;
  config->page_files = embedded_page_files();
  return config;
}

}  // namespace sorelvian

#pragma once

// The configuration as built into this program: config/app.json and the packed page, joined
// by the generated sources.

#include <span>
#include <string_view>

#include "core/app_config.h"
#include "support/result.h"

namespace sorelvian {

// Builds the generated configuration; runs on a thread of its own during start-up.
Result<AppConfig> build_generated_config();

// Defined by the generated sources: config/app.json as built in, and the packed page.
std::string_view embedded_app_config_json();
std::span<const PageFile> embedded_page_files();

}  // namespace sorelvian

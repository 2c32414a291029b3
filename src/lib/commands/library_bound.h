#pragma once

// The settings' library as the bound of the commands that make job folders: read anew for
// every call, as the page's own library view is.

#include <string>

#include "core/app_handle.h"
#include "support/result.h"

namespace sorelvian::bindings {

// Whether a synthesis or a schedule may make its job folder in output_dir
// (speech/jobs/output_folder.h); the refusal is the reason, in Vietnamese.
Result<void> check_in_library(const AppHandle& app, const std::string& output_dir);

}  // namespace sorelvian::bindings

/*
 * Loads the settings on every call and holds output_dir to their output folder. A failed settings
 * read becomes a Vietnamese refusal that carries the read's error.
 */
#include "lib/commands/library_bound.h"

#include "desktop/settings.h"
#include "speech/jobs/output_folder.h"

namespace sorelvian::bindings {

Result<void> check_in_library(const AppHandle& app, const std::string& output_dir) {
  auto settings = sorelvian::load_settings(app);
  if (!settings)
    return fail("không đọc được thư mục lưu trữ audio trong cài đặt: " + settings.error());
  return check_output_folder(output_dir, settings->output_dir);
}

}  // namespace sorelvian::bindings

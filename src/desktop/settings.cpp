#include "desktop/settings.h"

#include <system_error>

#include "desktop/settings_reader.h"
#include "platform/os_text.h"
#include "support/file_replace.h"
#include "support/small_file.h"

namespace sorelvian {
namespace {

constexpr const char* kSettingsFile = "settings.json";
// The record is three short values; a file far larger is none the program wrote.
constexpr std::size_t kMaxSettingsBytes = 1024 * 1024;

Result<std::filesystem::path> settings_folder(const AppHandle& app) {
  auto folder = app.app_data_dir();
  if (!folder)
    return fail(
        "cannot resolve the roaming application-data folder: neither XDG_CONFIG_HOME "
        "nor HOME is set to an absolute path");
  return *folder;
}

}  // namespace

Result<AppSettings> load_settings(const AppHandle& app) {
  auto folder = settings_folder(app);
  if (!folder) return folder.failure();
  auto text = read_small_file(*folder / kSettingsFile, kMaxSettingsBytes);
  if (!text) return text.failure();
  if (!is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
  return read_settings_text(*text);
}

Result<void> save_settings(const AppHandle& app, const AppSettings& settings) {
  auto folder = settings_folder(app);
  if (!folder) return folder.failure();
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error) return fail(error.message());
  return replace_file(*folder / kSettingsFile, settings_file_text(settings));
}

}  // namespace sorelvian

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
constexpr const char* kDamagedSuffix = ".damaged";

Result<std::filesystem::path> settings_folder(const AppHandle& app) {
  auto folder = app.app_data_dir();
  if (!folder)
    return fail(
        "cannot resolve the roaming application-data folder: neither XDG_CONFIG_HOME "
        "nor HOME is set to an absolute path");
  return *folder;
}

// What reading the file found. A damaged file is one that holds something other than a
// settings record (cut short, garbage, too large, a folder): the page replaces it with its
// defaults, so it is kept aside first. A file that could not be read at all (missing, no
// permission, a FIFO) is no damage.
struct SettingsRead {
  Result<AppSettings> settings;
  bool damaged = false;
};

SettingsRead read_settings_file(const std::filesystem::path& path) {
  std::error_code error;
  const auto type = std::filesystem::symlink_status(path, error).type();
  if (type == std::filesystem::file_type::directory)
    return {fail(path.filename().string() + " is not a regular file"), true};
  const auto size = std::filesystem::file_size(path, error);
  if (type == std::filesystem::file_type::regular && !error && size > kMaxSettingsBytes)
    return {fail(path.filename().string() + " is larger than " + std::to_string(kMaxSettingsBytes) +
                 " bytes"),
            true};
  auto text = read_small_file(path, kMaxSettingsBytes);
  if (!text) return {text.failure()};
  if (!is_valid_utf8(*text)) return {fail("stream did not contain valid UTF-8"), true};
  auto settings = read_settings_text(*text);
  const bool damaged = !settings;
  return {std::move(settings), damaged};
}

// Moves the damaged file to settings.json.damaged, over an older one, and says so.
Failure keep_damaged(const std::filesystem::path& path, const std::string& reason) {
  std::filesystem::path kept = path;
  kept += kDamagedSuffix;
  std::error_code error;
  std::filesystem::remove_all(kept, error);
  if (!error) std::filesystem::rename(path, kept, error);
  if (error)
    return fail("File cài đặt bị hỏng (" + reason + ") và không giữ lại được ở " + kept.string() +
                ": " + error.message());
  return fail("Cài đặt đã được đặt lại về mặc định vì file cài đặt bị hỏng (" + reason +
              "). File cũ được giữ tại: " + kept.string());
}

}  // namespace

Result<AppSettings> load_settings(const AppHandle& app) {
  auto folder = settings_folder(app);
  if (!folder) return folder.failure();
  const auto path = *folder / kSettingsFile;
  auto read = read_settings_file(path);
  if (!read.damaged) return std::move(read.settings);
  return keep_damaged(path, read.settings.error());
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

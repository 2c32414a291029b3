#include "desktop/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "desktop/settings_reader.h"
#include "platform/os_text.h"

namespace sorelvian {
namespace {

constexpr const char* kSettingsFile = "settings.json";

std::string errno_text(int error) {
  return std::strerror(error);
}

Result<std::filesystem::path> settings_folder(const AppHandle& app) {
  auto folder = app.app_data_dir();
  if (!folder)
    return fail(
        "cannot resolve the roaming application-data folder: neither XDG_CONFIG_HOME "
        "nor HOME is set to an absolute path");
  return *folder;
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      return fail(errno_text(error));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

Result<void> write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(errno_text(n < 0 ? errno : EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Writes a temporary file in the same folder and renames it over the target: readers see the
// old file or the new one, never a part of either.
Result<void> replace_file(const std::filesystem::path& folder, const char* name,
                          std::string_view bytes) {
  std::string temp = (folder / ("." + std::string(name) + ".XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  auto written = write_fully(fd, bytes);
  if (written && ::fsync(fd) != 0) written = fail(errno_text(errno));
  if (::close(fd) != 0 && written) written = fail(errno_text(errno));
  if (written && ::rename(temp.c_str(), (folder / name).c_str()) != 0)
    written = fail(errno_text(errno));
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }
  // The rename itself lasts once the folder's entry is on disk.
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

Result<AppSettings> load_settings(const AppHandle& app) {
  auto folder = settings_folder(app);
  if (!folder) return folder.failure();
  auto text = read_whole_file(*folder / kSettingsFile);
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
  return replace_file(*folder, kSettingsFile, settings_file_text(settings));
}

}  // namespace sorelvian

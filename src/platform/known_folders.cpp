/*
 * Resolves the user's folders from environment variables, falling back to fixed names under home;
 * documents and downloads first consult user-dirs.dirs in the config folder. Only absolute
 * environment values are used. Lookups return nothing when no source yields a path, while temp_dir
 * falls back to /tmp instead.
 */
#include "platform/known_folders.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace sorelvian {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // Unset and empty variables both count as absent.
  if (!value || !*value) return std::nullopt;
  std::filesystem::path path(value);
  // The base-directory convention ignores relative values.
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> under_home(const char* relative) {
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / relative;
}

// Reads one entry of user-dirs.dirs: lines like XDG_DOCUMENTS_DIR="$HOME/Documents".
std::optional<std::filesystem::path> user_dir(const std::string& key) {
  auto config = roaming_data_dir();
  auto home = home_dir();
  if (!config || !home) return std::nullopt;
  std::ifstream file(*config / "user-dirs.dirs");
  std::string line;
  while (std::getline(file, line)) {
    // rfind at position 0 is a prefix test: only lines starting with KEY= match, and the first
    // match decides even when its value is rejected.
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string value = line.substr(key.size() + 1);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) {
      std::string rest = value.substr(5);
      if (rest.empty() || rest == "/") return std::nullopt;  // home itself means "unset"
      // One leading slash is dropped so the rest joins under home rather than replacing it:
      // "$HOME/Documents" gives home/Documents.
      return *home / rest.substr(rest.front() == '/' ? 1 : 0);
    }
    // A value not starting with $HOME is accepted only when it is absolute.
    if (!value.empty() && value.front() == '/') return std::filesystem::path(value);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  return absolute_env("HOME");
}

std::optional<std::filesystem::path> roaming_data_dir() {
  if (auto dir = absolute_env("XDG_CONFIG_HOME")) return dir;
  return under_home(".config");
}

std::optional<std::filesystem::path> local_data_dir() {
  if (auto dir = absolute_env("XDG_DATA_HOME")) return dir;
  return under_home(".local/share");
}

std::optional<std::filesystem::path> documents_dir() {
  if (auto dir = user_dir("XDG_DOCUMENTS_DIR")) return dir;
  return under_home("Documents");
}

std::optional<std::filesystem::path> downloads_dir() {
  if (auto dir = user_dir("XDG_DOWNLOAD_DIR")) return dir;
  return under_home("Downloads");
}

std::filesystem::path temp_dir() {
  if (auto dir = absolute_env("TMPDIR")) return *dir;
  return "/tmp";
}

std::optional<std::filesystem::path> executable_path() {
  std::error_code error;
  // Reads the kernel's link to the running executable; any failure to read it gives no path.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

}  // namespace sorelvian

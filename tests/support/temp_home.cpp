/*
 * Builds the temporary home and the helpers tests use around it. The constructor saves five
 * environment variables, creates a fresh folder with mkdtemp and points HOME, the XDG folders and
 * TMPDIR into it. The PATH methods only change PATH, which was saved too. The destructor puts
 * every saved value back before removing the folder.
 */
#include "temp_home.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace sorelvian::testing {

TempHome::TempHome() {
  // PATH is saved though the constructor leaves it alone, so the destructor also undoes
  // prepend_path, use_path and hide_from_path.
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR", "PATH"}) {
    const char* value = std::getenv(name);
    saved_env_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "sorelvian-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and creates the folder, so the pattern string becomes the
  // root path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  std::filesystem::create_directories(root_ / "tmp");
  ::setenv("HOME", root_.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config_dir().c_str(), 1);
  ::setenv("XDG_DATA_HOME", data_dir().c_str(), 1);
  ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
}

TempHome::~TempHome() {
  for (const auto& [name, value] : saved_env_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::error_code ignored;
  // Errors are ignored so that the destructor never throws.
  std::filesystem::remove_all(root_, ignored);
}

void TempHome::prepend_path(const std::filesystem::path& folder) {
  const char* current = std::getenv("PATH");
  // With PATH unset this leaves an empty entry after the colon.
  std::string path = folder.string() + ":" + (current ? current : "");
  ::setenv("PATH", path.c_str(), 1);
}

void TempHome::use_path(const std::filesystem::path& folder) {
  ::setenv("PATH", folder.c_str(), 1);
}

void TempHome::hide_from_path(const std::string& program) {
  namespace fs = std::filesystem;
  const char* current = std::getenv("PATH");
  std::stringstream entries(current ? current : "");
  std::string path;
  std::string entry;
  // One stand-in per real folder: /bin and /usr/bin are often the same one.
  std::map<fs::path, fs::path> stand_ins;
  for (bool first = true; std::getline(entries, entry, ':'); first = false) {
    std::error_code error;
    fs::path real = fs::canonical(entry.empty() ? "." : entry, error);
    if (!error && fs::exists(real / program, error)) {
      auto [place, added] = stand_ins.try_emplace(
          real, root_ / "path-without" / program / std::to_string(stand_ins.size()));
      if (added) {
        fs::create_directories(place->second);
        for (const auto& item : fs::directory_iterator(real, error))
          if (item.path().filename() != program)
            fs::create_symlink(item.path(), place->second / item.path().filename(), error);
      }
      entry = place->second.string();
    }
    path += (first ? "" : ":") + entry;
  }
  ::setenv("PATH", path.c_str(), 1);
}

std::filesystem::path helper_python() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : SORELVIAN_TEST_PYTHON;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> tree_of(const std::filesystem::path& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // lexically_relative gives paths below folder, so the listing does not depend on where the
    // home lives.
    std::string line = entry.path().lexically_relative(folder).string();
    if (entry.is_symlink()) {
      line += " -> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      line += " " + std::to_string(entry.file_size());
    } else {
      line += "/";
    }
    entries.push_back(std::move(line));
  }
  // Sorted because the directory iterator's order is unspecified.
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace sorelvian::testing

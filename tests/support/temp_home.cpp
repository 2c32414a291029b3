#include "temp_home.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sorelvian::testing {

TempHome::TempHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sorelvian-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  std::filesystem::create_directories(root_ / "tmp");
  if (const char* path = std::getenv("PATH")) saved_path_ = path;
  ::setenv("HOME", root_.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config_dir().c_str(), 1);
  ::setenv("XDG_DATA_HOME", data_dir().c_str(), 1);
  ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
}

TempHome::~TempHome() {
  ::setenv("PATH", saved_path_.c_str(), 1);
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void TempHome::prepend_path(const std::filesystem::path& folder) {
  std::string path = folder.string() + ":" + saved_path_;
  ::setenv("PATH", path.c_str(), 1);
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

}  // namespace sorelvian::testing

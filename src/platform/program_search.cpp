#include "platform/program_search.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace sorelvian {
namespace {

namespace fs = std::filesystem;

std::string search_path() {
  if (const char* path = std::getenv("PATH")) return path;
  std::string fallback(::confstr(_CS_PATH, nullptr, 0), '\0');
  if (!fallback.empty()) ::confstr(_CS_PATH, fallback.data(), fallback.size());
  return fallback.c_str();  // without the terminating NUL
}

// A folder of that name, or a file without an execute bit, would fail to start.
bool is_executable_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<fs::path> find_program_on_path(std::string_view name) {
  const std::string path = search_path();
  std::string::size_type start = 0;
  while (start <= path.size()) {
    auto end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    fs::path candidate = fs::path(path.substr(start, end - start)) / name;
    if (is_executable_file(candidate)) {
      // Made absolute because the caller may start the program in another working folder.
      std::error_code error;
      fs::path absolute = fs::absolute(candidate, error);
      return error ? candidate : absolute;
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace sorelvian

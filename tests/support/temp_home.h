#pragma once

// A fresh temporary folder that stands in for the user's home: HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME and TMPDIR point into it while the object lives, so no test touches the
// real folders.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorelvian::testing {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path config_dir() const { return root_ / ".config"; }
  std::filesystem::path data_dir() const { return root_ / ".local/share"; }
  // Puts a folder first on PATH (for fake programs) until the object ends.
  void prepend_path(const std::filesystem::path& folder);
  // Makes the folder the whole of PATH until the object ends.
  void use_path(const std::filesystem::path& folder);
  // Takes a program out of the program search until the object ends, leaving every other
  // program where it was: each PATH folder that holds it gives way to a folder of links to
  // its other entries.
  void hide_from_path(const std::string& program);

 private:
  std::filesystem::path root_;
  // The variables this object changes, with their values before it (absent: unset).
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

// The Python that runs the tests' helper scripts: the distribution's when there is one (it
// starts at once, where a version manager's shim takes a second), else the one the build found.
// The scripts need only the standard library, so either serves.
std::filesystem::path helper_python();

// Writes a file, creating its parents.
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// Every entry below a folder, sorted, files with their sizes and links with their targets, so
// that a test sees any change anywhere in it.
std::vector<std::string> tree_of(const std::filesystem::path& folder);

}  // namespace sorelvian::testing

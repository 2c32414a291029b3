#pragma once

// A temporary output folder with job folders and files laid out by the test, in a temporary
// home of its own.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_home.h"

namespace sorelvian::testing {

class JobTree {
 public:
  JobTree() { std::filesystem::create_directories(root()); }

  std::filesystem::path root() const { return home_.root() / "Audio"; }
  std::filesystem::path path(const std::string& relative) const { return root() / relative; }

  // A folder under the output folder (parents included).
  JobTree& folder(const std::string& relative) {
    std::filesystem::create_directories(path(relative));
    return *this;
  }
  // A file under the output folder with these bytes (parents included).
  JobTree& file(const std::string& relative, const std::string& bytes = "") {
    write_file(path(relative), bytes);
    return *this;
  }
  // Sets a file's modification time to this many milliseconds since 1970.
  JobTree& modified_at(const std::string& relative, std::int64_t milliseconds) {
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = milliseconds / 1000;
    times[1].tv_nsec = (milliseconds % 1000) * 1000000;
    ::utimensat(AT_FDCWD, path(relative).c_str(), times, 0);
    return *this;
  }

  // The names directly inside a folder, sorted.
  std::vector<std::string> names_in(const std::string& relative = "") const {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(relative.empty() ? root() : path(relative)))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  TempHome home_;
};

}  // namespace sorelvian::testing

#pragma once

// Watching processes that a test started or expects to be gone, through /proc.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

namespace sorelvian::testing {

// Whether the process has gone, or ended and waits only to be reaped.
inline bool process_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  auto state = line.find(") ");
  return state != std::string::npos && (line[state + 2] == 'Z' || line[state + 2] == 'X');
}

// The descriptor numbers a process holds open.
inline std::set<int> open_descriptors(pid_t pid) {
  std::set<int> fds;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && it != end; it.increment(error))
    fds.insert(std::stoi(it->path().filename().string()));
  return fds;
}

// What one of a process's descriptors refers to ("/dev/null", "socket:[123]", a path).
inline std::string descriptor_target(pid_t pid, int fd) {
  std::error_code error;
  auto target = std::filesystem::read_symlink(
      "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
  return error ? std::string() : target.string();
}

}  // namespace sorelvian::testing

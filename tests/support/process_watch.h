#pragma once

// Watching processes that a test started or expects to be gone, through /proc.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

namespace sorelvian::testing {

// The state letter of /proc/PID/stat ('R', 'S', 'T', 'Z', ...); 'X' once the process is gone.
inline char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 'X';
  // The name in parentheses may hold blanks and parentheses; the state follows the last one.
  auto state = line.rfind(") ");
  return state == std::string::npos ? 'X' : line[state + 2];
}

// Whether the process has gone, or ended and waits only to be reaped.
inline bool process_ended(pid_t pid) {
  char state = process_state(pid);
  return state == 'Z' || state == 'X';
}

// Whether the process is stopped by a signal. A program that stops itself once its start-up is
// done (`sh -c 'kill -STOP $$'`) holds still from then on: the files that the loader and the C
// library open for a moment right after an exec are closed again, and nothing opens more, so
// its descriptors are then the ones it keeps.
inline bool process_stopped(pid_t pid) {
  return process_state(pid) == 'T';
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

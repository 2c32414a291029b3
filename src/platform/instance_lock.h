#pragma once

// One running program per application folder: the first start holds a lock on a file in the
// folder for as long as it runs, and writes into that file how it can be reached. The lock is
// the system's (flock): it goes with the process, however the process ends, and a copy of the
// program started later with the same folder finds it held.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"
#include "support/unique_fd.h"

namespace sorelvian {

inline constexpr const char* kInstanceLockFile = ".instance-lock";

class InstanceLock {
 public:
  // The folder's lock (the folder is made when missing), or none when another process holds
  // it. Fails with the system's text when the file cannot be opened or locked.
  static Result<std::optional<InstanceLock>> take(const std::filesystem::path& folder);

  // Replaces what the file says with the contact text and a line break after it.
  Result<void> publish(std::string_view contact);

 private:
  explicit InstanceLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// What the holder of the folder's lock has published: its contact text once it is written
// whole (the line break after it has come), else none. Reads without creating anything.
std::optional<std::string> published_contact(const std::filesystem::path& folder);

}  // namespace sorelvian
